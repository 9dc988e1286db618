// The yardstick rollnodes is timed against: the least work that prints
// rollnodes' transcript of a well-formed scripted session, written as a
// careful programmer would write it with no code from rollnodes at all.
//
// It keeps the same rules: each roll number gets a node of its own, a
// 16-bit number and two pointers (24 bytes), from a pool of such nodes
// where a deleted node's slot is the next one used; every position is
// walked to from the first node; input is read and output written in
// 64 KiB pieces as they go, and the output is flushed before every read of
// the input, since a read may block. Numbers are read by a plain loop over
// the bytes and written by a plain digit loop. It has no terminal and no
// answer to bad input: a token that is no number reads as 0.
//
// usage: yardstick < session > transcript

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t piece = 64 * 1024;

// rollnodes' texts, byte for byte.
constexpr char menu[] =
    "\n\n\n1.INSERT NODE\n\n2.INSERT NODE AT SPACIFIC POSITION\n\n"
    "3.DELETE NODE\n\n4.TRAVERS\n\n0.EXITn\n\n= ";
constexpr char position_prompt[] = "\nEnter Position= ";
constexpr char roll_prompt[] = "Enter Rollno= ";
constexpr char list_empty[] = "\n\nList Is Empty";
constexpr char position_not_found[] = "\n\nPosition Not Found";
constexpr char traverse_heading[] = "\n\nTravers\n\n";

char out_bytes[piece];
std::size_t out_used = 0;

void flush() {
  std::size_t done = 0;
  while (done < out_used) {
    const ssize_t wrote = write(STDOUT_FILENO, out_bytes + done, out_used - done);
    if (wrote < 0) std::exit(1);
    done += static_cast<std::size_t>(wrote);
  }
  out_used = 0;
}

void put(const char* text, std::size_t size) {
  if (size > piece - out_used) flush();
  std::memcpy(out_bytes + out_used, text, size);
  out_used += size;
}

template <std::size_t size>
void put(const char (&text)[size]) {
  put(text, size - 1);
}

// "\n%d\n".
void put_line(int value) {
  char text[16];
  char* end = text + sizeof text;
  char* at = end;
  *--at = '\n';
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  *--at = '\n';
  put(at, static_cast<std::size_t>(end - at));
}

char in_bytes[piece];
std::size_t in_at = 0;
std::size_t in_end = 0;

// The next byte, or -1 at the end of input.
int next_byte() {
  if (in_at == in_end) {
    flush();
    const ssize_t got = read(STDIN_FILENO, in_bytes, piece);
    if (got <= 0) return -1;
    in_at = 0;
    in_end = static_cast<std::size_t>(got);
  }
  return static_cast<unsigned char>(in_bytes[in_at++]);
}

// False at the end of input.
bool read_number(int& value) {
  int c = next_byte();
  while (c == ' ' || c == '\n' || c == '\t' || c == '\r') c = next_byte();
  if (c < 0) return false;
  const bool negative = c == '-';
  if (negative || c == '+') c = next_byte();
  int magnitude = 0;
  while (c >= '0' && c <= '9') {
    magnitude = magnitude * 10 + (c - '0');
    c = next_byte();
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

struct Node {
  std::int16_t info;
  Node* prev;
  Node* next;
};

// Nodes carved from blocks of 65,536, deleted ones handed out again first.
class Pool {
 public:
  Node* make(int info) {
    Node* node;
    if (free_ != nullptr) {
      node = free_;
      free_ = free_->next;
    } else {
      if (left_ == 0) {
        carve_ = static_cast<Node*>(std::malloc(block * sizeof(Node)));
        if (carve_ == nullptr) std::exit(1);
        left_ = block;
      }
      node = carve_++;
      --left_;
    }
    node->info = static_cast<std::int16_t>(info);
    node->prev = nullptr;
    node->next = nullptr;
    return node;
  }
  void drop(Node* node) {
    node->next = free_;
    free_ = node;
  }

 private:
  static constexpr std::size_t block = 64 * 1024;
  Node* free_ = nullptr;
  Node* carve_ = nullptr;
  std::size_t left_ = 0;
};

Pool pool;
Node* start = nullptr;

// The node at position `po` (2 or more) and the one before it, walked to
// from the first node; the node is null when the list is shorter.
void walk(int po, Node*& p, Node*& q) {
  int count = 1;
  p = start;
  q = nullptr;
  while (p != nullptr && count != po) {
    q = p;
    p = p->next;
    ++count;
  }
}

void build() {
  while (start != nullptr) {
    Node* first = start;
    start = start->next;
    pool.drop(first);
  }
  Node* last = nullptr;
  int info;
  for (;;) {
    put(roll_prompt);
    if (!read_number(info) || info == -1) return;
    Node* temp = pool.make(info);
    temp->prev = last;
    if (last == nullptr) start = temp;
    else last->next = temp;
    last = temp;
  }
}

void insert(int po, int info) {
  Node* temp = pool.make(info);
  if (po == 1 || start == nullptr) {
    temp->next = start;
    if (start != nullptr) start->prev = temp;
    start = temp;
    return;
  }
  Node *p, *q;
  walk(po, p, q);
  temp->prev = q;
  q->next = temp;
  temp->next = p;
  if (p != nullptr) p->prev = temp;
}

void remove(int po) {
  if (start == nullptr) {
    put(list_empty);
    return;
  }
  if (po == 1) {
    Node* first = start;
    start = start->next;
    if (start != nullptr) start->prev = nullptr;
    pool.drop(first);
    return;
  }
  Node *p, *q;
  walk(po, p, q);
  if (p == nullptr) {
    put(position_not_found);
    return;
  }
  q->next = p->next;
  if (p->next != nullptr) p->next->prev = q;
  pool.drop(p);
}

}  // namespace

int main() {
  int choice;
  for (;;) {
    put(menu);
    if (!read_number(choice) || choice == 0) break;
    if (choice == 1) build();
    if (choice == 2 || choice == 3) {
      int po;
      put(position_prompt);
      if (!read_number(po)) break;
      if (choice == 2) {
        int info;
        put(roll_prompt);
        if (!read_number(info)) break;
        insert(po, info);
      } else {
        remove(po);
      }
    }
    if (choice == 4) {
      put(traverse_heading);
      for (Node* p = start; p != nullptr; p = p->next) put_line(p->info);
    }
  }
  put("\n");  // the session ends behind the menu's prompt; its line is ended
  flush();
  return 0;
}
