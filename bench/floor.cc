// The least work that gives rollnodes' transcript of a well-formed scripted
// session under the same rules: each node allocated on its own when its
// roll number is read and deleted when it leaves the list, every position
// walked from the first node, input read and output written in 64 KiB
// pieces as they go, and the output flushed before every read of the input,
// since a read may block. It is the yardstick the benchmark holds rollnodes
// against. It has no terminal, and no answer to bad input.
//
// usage: floor new|pool
// "new" takes every node from the general allocator, "pool" from the node
// pool rollnodes uses. Output goes through rollnodes' output buffer, which
// already does the least work; everything else is the floor's own.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/diagnostics.h"
#include "console/output.h"
#include "rollnodes/node_pool.h"
#include "rollnodes/texts.h"

const char console::program_name[] = "floor";

namespace {

constexpr std::size_t piece = 64 * 1024;  // the size of each read

struct Node {
  std::int16_t info;
  Node* prev;
  Node* next;
};

struct PlainNew {
  Node* make(int info) { return new Node{static_cast<std::int16_t>(info), nullptr, nullptr}; }
  void drop(Node* node) { delete node; }
};

struct Pooled {
  rollnodes::NodePool pool{sizeof(Node)};
  Node* make(int info) {
    return new (pool.allocate()) Node{static_cast<std::int16_t>(info), nullptr, nullptr};
  }
  void drop(Node* node) { pool.release(node); }
};

[[noreturn]] void end_on_write_failure(const console::IoFailure& failure) {
  console::end_on_failure("cannot write standard output: ", failure);
}

// rollnodes' own output buffer: one bounds check and one copy a prompt, one
// 8-byte store a traverse line, written out in 64 KiB pieces.
console::Output out(STDOUT_FILENO, end_on_write_failure);

// Numbers are taken straight from the buffer: it always holds a whole
// token, or the end of input, and a NUL after its last byte stops every scan.
class In {
 public:
  bool next(int& value) {
    for (;;) {
      while (*at_ == '\n' || *at_ == ' ') ++at_;
      if (end_ - at_ < longest_token && !refill()) return false;
      if (*at_ != '\n' && *at_ != ' ') break;
    }
    const bool negative = *at_ == '-';
    at_ += negative;
    int v = 0;
    while (static_cast<unsigned>(*at_ - '0') < 10) v = v * 10 + (*at_++ - '0');
    value = negative ? -v : v;
    return true;
  }

 private:
  // "-32768" and the white space after it.
  static constexpr std::ptrdiff_t longest_token = 7;

  // Keeps what is left and reads more behind it; false once nothing is left.
  bool refill() {
    const std::size_t left = static_cast<std::size_t>(end_ - at_);
    std::memmove(bytes_, at_, left);
    at_ = bytes_;
    end_ = bytes_ + left;
    while (!ended_ && end_ - at_ < longest_token) {
      out.flush();
      const ssize_t got = read(STDIN_FILENO, end_, static_cast<std::size_t>(bytes_ + piece - end_));
      if (got <= 0) ended_ = true;
      else end_ += got;
    }
    *end_ = '\0';
    while (at_ < end_ && (*at_ == '\n' || *at_ == ' ')) ++at_;
    return at_ < end_;
  }

  char bytes_[piece + 1] = {};
  char* at_ = bytes_;
  char* end_ = bytes_;
  bool ended_ = false;
};

template <class Nodes>
int session() {
  In in;
  Nodes nodes;
  Node* start = nullptr;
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
    out.print(rollnodes::texts::menu);
    if (!in.next(n) || n == 0) break;
    if (n == 1) {
      while (start != nullptr) {
        Node* first = start;
        start = start->next;
        nodes.drop(first);
      }
      Node* last = nullptr;
      int info;
      for (;;) {
        out.print(rollnodes::texts::roll_prompt);
        if (!in.next(info) || info == -1) break;
        Node* temp = nodes.make(info);
        temp->prev = last;
        if (last == nullptr) start = temp;
        else last->next = temp;
        last = temp;
      }
    } else if (n == 2 || n == 3) {
      int po;
      out.print(rollnodes::texts::position_prompt);
      if (!in.next(po)) continue;
      if (n == 2) {
        int info;
        out.print(rollnodes::texts::roll_prompt);
        if (!in.next(info)) continue;
        Node* temp = nodes.make(info);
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
        out.print(rollnodes::texts::list_empty);
      } else if (po == 1) {
        Node* first = start;
        start = start->next;
        if (start != nullptr) start->prev = nullptr;
        nodes.drop(first);
      } else {
        Node *p, *q;
        walk(po, p, q);
        if (p == nullptr) {
          out.print(rollnodes::texts::position_not_found);
        } else {
          q->next = p->next;
          if (p->next != nullptr) p->next->prev = q;
          nodes.drop(p);
        }
      }
    } else if (n == 4) {
      out.print(rollnodes::texts::traverse_heading);
      for (Node* p = start; p != nullptr; p = p->next) out.print_integer_line(p->info);
    }
  }
  out.print("\n");  // the session ends behind the menu's prompt; its line is ended
  out.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view how = argc == 2 ? argv[1] : "";
  if (how == "new") return session<PlainNew>();
  if (how == "pool") return session<Pooled>();
  std::fputs("usage: floor new|pool\n", stderr);
  return 2;
}
