// The least work that gives rollnodes' transcript of a well-formed scripted
// session: the whole input read at once, numbers parsed by hand, the same
// list walks, and one output buffer written once at the end. It is the
// yardstick the benchmark holds rollnodes against; it has no terminal, no
// prompts on screen while waiting, and no answer to bad input.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view menu =
    "\n\n\n1.INSERT NODE\n\n2.INSERT NODE AT SPACIFIC POSITION\n\n"
    "3.DELETE NODE\n\n4.TRAVERS\n\n0.EXITn\n\n= ";
constexpr std::string_view position_prompt = "\nEnter Position= ";
constexpr std::string_view roll_prompt = "Enter Rollno= ";

struct Node {
  std::int16_t info;
  Node* prev;
  Node* next;
};

// Nodes carved from large blocks, and reused after a delete: no call into
// the allocator per node.
class Arena {
 public:
  Node* allocate() {
    if (!free_.empty()) {
      Node* node = free_.back();
      free_.pop_back();
      return node;
    }
    if (used_ == block_size) {
      blocks_.push_back(std::make_unique<Node[]>(block_size));
      used_ = 0;
    }
    return &blocks_.back()[used_++];
  }
  void release(Node* node) { free_.push_back(node); }
  void clear() {
    free_.clear();
    if (blocks_.size() > 1) blocks_.erase(blocks_.begin() + 1, blocks_.end());
    used_ = blocks_.empty() ? block_size : 0;
  }

 private:
  static constexpr std::size_t block_size = 1 << 16;
  std::vector<std::unique_ptr<Node[]>> blocks_;
  std::vector<Node*> free_;
  std::size_t used_ = block_size;
};

std::string read_all() {
  std::string in;
  struct stat info {};
  if (fstat(0, &info) == 0 && S_ISREG(info.st_mode)) in.reserve(info.st_size);
  char chunk[1 << 16];
  for (ssize_t got; (got = read(0, chunk, sizeof chunk)) > 0;) in.append(chunk, got);
  return in;
}

// The output, appended to with plain stores: room is made once per list
// operation, never per byte.
class Text {
 public:
  void reserve_more(std::size_t bytes) {
    if (size_ + bytes > bytes_.size()) bytes_.resize(2 * (size_ + bytes));
  }
  void operator+=(std::string_view text) {
    reserve_more(text.size());
    std::memcpy(bytes_.data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  // A roll number on a line of its own after an empty line; room for it
  // must have been reserved.
  void line_of(int value) {
    char* at = bytes_.data() + size_;
    *at++ = '\n';
    char digits[8];
    char* first = digits + sizeof digits;
    unsigned magnitude = value < 0 ? -value : value;
    do *--first = static_cast<char>('0' + magnitude % 10); while ((magnitude /= 10) != 0);
    if (value < 0) *--first = '-';
    const std::size_t length = static_cast<std::size_t>(digits + sizeof digits - first);
    std::memcpy(at, first, length);
    at[length] = '\n';
    size_ += length + 2;
  }
  const char* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::vector<char> bytes_;
  std::size_t size_ = 0;
};

// The most one traverse line takes: "\n-32768\n".
constexpr std::size_t longest_line = 8;

class Parser {
 public:
  explicit Parser(const std::string& text) : at_(text.data()), end_(at_ + text.size()) {}
  bool next(int& value) {
    while (at_ < end_ && (*at_ == '\n' || *at_ == ' ')) ++at_;
    if (at_ == end_) return false;
    bool negative = *at_ == '-';
    if (negative) ++at_;
    int v = 0;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') v = v * 10 + (*at_++ - '0');
    value = negative ? -v : v;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

}  // namespace

int main() {
  const std::string in = read_all();
  Parser parser(in);
  Text out;
  std::size_t length = 0;

  Arena nodes;
  Node* start = nullptr;
  auto allocate = [&](int info) {
    Node* node = nodes.allocate();
    *node = {static_cast<std::int16_t>(info), nullptr, nullptr};
    return node;
  };
  auto walk = [&](int po, Node*& p, Node*& q) {
    int count = 1;
    p = start;
    q = nullptr;
    while (p != nullptr && count != po) {
      q = p;
      ++count;
      p = p->next;
    }
  };

  int n;
  for (;;) {
    out += menu;
    if (!parser.next(n) || n == 0) break;
    if (n == 1) {
      nodes.clear();
      start = nullptr;
      length = 0;
      Node* last = nullptr;
      int info;
      for (;;) {
        out += roll_prompt;
        if (!parser.next(info) || info == -1) break;
        Node* temp = allocate(info);
        temp->prev = last;
        if (last == nullptr) start = temp; else last->next = temp;
        last = temp;
        ++length;
      }
    } else if (n == 2 || n == 3) {
      int po;
      out += position_prompt;
      if (!parser.next(po)) continue;
      if (n == 2) {
        int info;
        out += roll_prompt;
        if (!parser.next(info)) continue;
        Node* temp = allocate(info);
        ++length;
        if (po == 1 || start == nullptr) {
          temp->next = start;
          if (start != nullptr) start->prev = temp;
          start = temp;
        } else {
          Node *p, *q;
          walk(po, p, q);
          temp->prev = q;
          q->next = temp;
          temp->next = p;
          if (p != nullptr) p->prev = temp;
        }
      } else if (start == nullptr) {
        out += "\n\nList Is Empty";
      } else if (po == 1) {
        Node* first = start;
        --length;
        start = start->next;
        if (start != nullptr) start->prev = nullptr;
        nodes.release(first);
      } else {
        Node *p, *q;
        walk(po, p, q);
        if (p == nullptr) {
          out += "\n\nPosition Not Found";
        } else {
          q->next = p->next;
          if (p->next != nullptr) p->next->prev = q;
          nodes.release(p);
          --length;
        }
      }
    } else if (n == 4) {
      out += "\n\nTravers\n\n";
      out.reserve_more(length * longest_line);
      for (Node* p = start; p != nullptr; p = p->next) out.line_of(p->info);
    }
  }
  for (std::size_t done = 0; done < out.size();) {
    ssize_t wrote = write(1, out.data() + done, out.size() - done);
    if (wrote <= 0) return 1;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}
