#include "rollnodes/list.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "console/diagnostics.h"

// The list says a refusal as the program does.
const char console::program_name[] = "rollnodes";

namespace rollnodes {
namespace {

using Values = std::vector<int>;

// A list under test, checked in both directions, with its length and last
// node, after each change.
class ListTest : public testing::Test {
 protected:
  ~ListTest() override { release_all(list); }

  void build(const Values& values) {
    for (int v : values) append(list, static_cast<console::integer>(v));
  }
  void insert(int value, int po) {
    insert_at(list, static_cast<console::integer>(value), static_cast<console::integer>(po));
  }
  Removal remove(int po) { return delete_at(list, static_cast<console::integer>(po)); }

  // Front to back by `next`, checking every back link on the way, then
  // back to front by `prev` from the list's last node: both must give
  // `expected`, the walk must end on that last node, the length must be
  // the number of nodes, and a mark must be the node at its position.
  void expect_list(const Values& expected) {
    Values forward;
    node_index last = no_node;
    bool mark_seen = false;
    for (node_index p = list.start; p != no_node; p = node_at(p).next) {
      ASSERT_EQ(node_at(p).prev, last) << "back link of node " << forward.size() + 1;
      forward.push_back(node_at(p).info);
      last = p;
      ASSERT_LE(forward.size(), expected.size() + 1) << "list does not end";
      if (p == list.mark) {
        EXPECT_EQ(list.mark_po, forward.size()) << "position of the mark";
        mark_seen = true;
      }
    }
    EXPECT_EQ(forward, expected);
    EXPECT_TRUE(list.mark == no_node || mark_seen) << "the mark is not in the list";
    EXPECT_EQ(list.last, last) << "last node";
    EXPECT_EQ(list.length, expected.size()) << "length";
    Values backward;
    for (node_index p = list.last; p != no_node; p = node_at(p).prev) {
      backward.push_back(node_at(p).info);
      ASSERT_LE(backward.size(), expected.size() + 1) << "list does not end backwards";
    }
    EXPECT_EQ(Values(backward.rbegin(), backward.rend()), expected);
  }

  List list;
};

TEST_F(ListTest, BuildKeepsTheOrderTyped) {
  build({5, -7, 5, 32767});
  expect_list({5, -7, 5, 32767});
}

TEST_F(ListTest, ReleaseAllEmptiesTheList) {
  build({1, 2, 3});
  release_all(list);
  expect_list({});
  build({4});
  expect_list({4});
}

struct InsertCase {
  const char* name;
  Values before;
  int po;
  Values after;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class InsertTest : public ListTest, public testing::WithParamInterface<InsertCase> {};

TEST_P(InsertTest, LinksBothWays) {
  build(GetParam().before);
  expect_list(GetParam().before);
  insert(9, GetParam().po);
  expect_list(GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    At, InsertTest,
    testing::Values(InsertCase{"FirstOnEmpty", {}, 1, {9}},
                    InsertCase{"FirstOnThree", {1, 2, 3}, 1, {9, 1, 2, 3}},
                    InsertCase{"Second", {1, 2, 3}, 2, {1, 9, 2, 3}},
                    InsertCase{"Last", {1, 2, 3}, 3, {1, 2, 9, 3}},
                    InsertCase{"JustPastTheEndAppends", {1, 2, 3}, 4, {1, 2, 3, 9}},
                    InsertCase{"FarPastTheEndAppends", {1, 2, 3}, 99, {1, 2, 3, 9}},
                    InsertCase{"ZeroAppends", {1, 2, 3}, 0, {1, 2, 3, 9}},
                    InsertCase{"NegativeAppends", {1, 2, 3}, -3, {1, 2, 3, 9}},
                    InsertCase{"LargestPositionAppends", {1}, 32767, {1, 9}},
                    InsertCase{"SmallestPositionAppends", {1}, -32768, {1, 9}},
                    InsertCase{"SecondOnOneAppends", {1}, 2, {1, 9}},
                    InsertCase{"PastEndOfEmptyKeepsNumber", {}, 2, {9}},
                    InsertCase{"ZeroOnEmptyKeepsTheNumber", {}, 0, {9}}),
    [](const testing::TestParamInfo<InsertCase>& info) { return info.param.name; });

struct DeleteCase {
  const char* name;
  Values before;
  int po;
  Removal outcome;
  Values after;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class DeleteTest : public ListTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTest, UnlinksOrLeavesIt) {
  build(GetParam().before);
  expect_list(GetParam().before);
  EXPECT_EQ(remove(GetParam().po), GetParam().outcome);
  expect_list(GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    At, DeleteTest,
    testing::Values(DeleteCase{"EmptyList", {}, 1, Removal::list_empty, {}},
                    DeleteCase{"EmptyListAnyPosition", {}, -4, Removal::list_empty, {}},
                    DeleteCase{"OnlyNode", {7}, 1, Removal::removed, {}},
                    DeleteCase{"First", {1, 2, 3}, 1, Removal::removed, {2, 3}},
                    DeleteCase{"Inner", {1, 2, 3}, 2, Removal::removed, {1, 3}},
                    DeleteCase{"Last", {1, 2, 3}, 3, Removal::removed, {1, 2}},
                    DeleteCase{"PastTheEnd", {1, 2, 3}, 4, Removal::position_not_found, {1, 2, 3}},
                    DeleteCase{"Zero", {1, 2, 3}, 0, Removal::position_not_found, {1, 2, 3}},
                    DeleteCase{"Negative", {1, 2, 3}, -1, Removal::position_not_found, {1, 2, 3}},
                    DeleteCase{"SelectsByPlaceNotValue", {5, 5, 6}, 2, Removal::removed, {5, 6}}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return info.param.name; });

// Each walk leaves the mark on the node it reached; deleting that node
// moves the mark to the node after it, or before it at the end of the list.
TEST_F(ListTest, DeletingTheMarkedNodeKeepsTheMarkInTheList) {
  build({10, 20, 30, 40, 50});
  EXPECT_EQ(remove(3), Removal::removed);
  expect_list({10, 20, 40, 50});
  EXPECT_EQ(remove(3), Removal::removed);
  expect_list({10, 20, 50});
  EXPECT_EQ(remove(3), Removal::removed);
  expect_list({10, 20});
  insert(7, 2);
  expect_list({10, 7, 20});
  EXPECT_EQ(remove(2), Removal::removed);
  expect_list({10, 20});
  EXPECT_EQ(remove(2), Removal::removed);
  expect_list({10});
  EXPECT_EQ(remove(1), Removal::removed);
  expect_list({});
  build({1, 2, 3});
  insert(4, 3);
  expect_list({1, 2, 4, 3});
}

TEST_F(ListTest, MixedChangesKeepBothDirectionsConsistent) {
  build({10, 20, 30});
  insert(15, 2);
  expect_list({10, 15, 20, 30});
  insert(5, 1);
  expect_list({5, 10, 15, 20, 30});
  insert(35, 0);
  expect_list({5, 10, 15, 20, 30, 35});
  EXPECT_EQ(remove(4), Removal::removed);
  expect_list({5, 10, 15, 30, 35});
  EXPECT_EQ(remove(1), Removal::removed);
  expect_list({10, 15, 30, 35});
  EXPECT_EQ(remove(4), Removal::removed);
  expect_list({10, 15, 30});
  insert(-1, 3);
  expect_list({10, 15, -1, 30});
  while (remove(1) == Removal::removed) {
  }
  expect_list({});
  insert(1, 5);
  expect_list({1});
}

// What every operation does to a list, on a plain sequence of roll numbers.
class Model {
 public:
  void append(int info) { values_.push_back(info); }
  void insert_at(int info, int po) {
    if (po >= 1 && po <= length()) {
      values_.insert(values_.begin() + (po - 1), info);
    } else {
      values_.push_back(info);
    }
  }
  Removal delete_at(int po) {
    if (values_.empty()) return Removal::list_empty;
    if (po < 1 || po > length()) return Removal::position_not_found;
    values_.erase(values_.begin() + (po - 1));
    return Removal::removed;
  }
  void clear() { values_.clear(); }
  int length() const { return static_cast<int>(values_.size()); }
  const Values& values() const { return values_; }

 private:
  Values values_;
};

// Positions anywhere in the list and just past its ends, often at or next
// to the mark, and now and then one of the extremes, so that walks from
// either end and from the mark, changes on and around the marked node, and
// every miss are taken.
int random_position(std::mt19937& random, const List& list) {
  if (random() % 16 == 0) return random() % 2 == 0 ? -32768 : 32767;
  if (list.mark != no_node && random() % 4 == 0) {
    return static_cast<int>(list.mark_po) + std::uniform_int_distribution<int>(-1, 1)(random);
  }
  return std::uniform_int_distribution<int>(-2, static_cast<int>(list.length) + 3)(random);
}

TEST_F(ListTest, RandomChangesAgreeWithAPlainModel) {
  std::mt19937 random(18);
  std::uniform_int_distribution<int> roll(-32768, 32767);
  Model model;
  for (int step = 0; step < 20'000; ++step) {
    const int info = roll(random);
    const int po = random_position(random, list);
    const unsigned what = random() % 100;
    if (what < 30) {
      append(list, static_cast<console::integer>(info));
      model.append(info);
    } else if (what < 60) {
      insert(info, po);
      model.insert_at(info, po);
    } else if (what < 99) {
      ASSERT_EQ(remove(po), model.delete_at(po)) << "step " << step << ", position " << po;
    } else {
      release_all(list);
      model.clear();
    }
    expect_list(model.values());
    if (HasFailure()) FAIL() << "after step " << step;
  }
}

// A list longer than twice the largest position: every position is nearer
// the first node, and past 32,767 no position names a node.
TEST_F(ListTest, ListLongerThanAnyPositionIsWalkedFromItsStart) {
  Model model;
  for (int i = 0; i < 70'000; ++i) {
    append(list, static_cast<console::integer>(i % 30'000));
    model.append(i % 30'000);
  }
  for (const int po : {32767, 2, 20000}) {
    insert(-5, po);
    model.insert_at(-5, po);
    expect_list(model.values());
    EXPECT_EQ(remove(po), model.delete_at(po));
    EXPECT_EQ(remove(po - 1), model.delete_at(po - 1));
    expect_list(model.values());
  }
}

// Inserts at one place in the middle of a long list: every walk after the
// first starts from the mark, a step away, not from an end 15,000 away
// (which would take 300,000,000 steps).
TEST_F(ListTest, InsertsAtOnePlaceWalkFromTheMark) {
  constexpr int length = 30'000;
  constexpr int place = 15'000;
  constexpr int inserts = 20'000;
  build(Values(length, 0));
  for (int i = 0; i < inserts; ++i) insert(i + 1, place);
  EXPECT_LE(list.steps_walked, std::size_t{place + inserts});
  Values expected(place - 1, 0);
  for (int i = inserts; i > 0; --i) expected.push_back(i);
  expected.resize(length + inserts, 0);
  expect_list(expected);
}

// Deleted nodes' slots are handed out again first, so a session of many
// inserts and deletes keeps the memory of the nodes alive, not of every node
// ever typed. The nodes dropped when `in` replaces the list go the same way.
class SlotReuseTest : public ListTest {
 protected:
  std::set<node_index> slots() const {
    std::set<node_index> nodes;
    for (node_index p = list.start; p != no_node; p = node_at(p).next) nodes.insert(p);
    return nodes;
  }
};

TEST_F(SlotReuseTest, DeletedNodeIsTheNextOneAllocated) {
  build({1, 2, 3});
  const node_index second = node_at(list.start).next;
  ASSERT_EQ(remove(2), Removal::removed);
  insert(9, 3);
  expect_list({1, 3, 9});
  EXPECT_EQ(list.last, second);
}

TEST_F(SlotReuseTest, ReplacedListsNodesMakeTheNewList) {
  build({1, 2, 3});
  const std::set<node_index> old_nodes = slots();
  release_all(list);
  build({4, 5, 6});
  expect_list({4, 5, 6});
  EXPECT_EQ(slots(), old_nodes);
}

// The pool keeps a deleted node's slot for the next node; under
// AddressSanitizer a use of it in between is reported, as a use of freed
// memory would be. Only a build whose pool poisons free slots can show it;
// every other build says the case is skipped.
TEST_F(ListTest, UseOfADeletedNodeIsCaught) {
  if (!poisons_free_slots) {
    GTEST_SKIP() << "only a build under AddressSanitizer poisons the slots of deleted nodes";
  }
  build({1, 2, 3});
  const node_index second = node_at(list.start).next;
  ASSERT_EQ(remove(2), Removal::removed);
  EXPECT_DEATH(static_cast<void>(*static_cast<volatile console::integer*>(&node_at(second).info)),
               "use-after-poison");
  EXPECT_DEATH(node_at(second).next = no_node, "use-after-poison");
  expect_list({1, 3});
}

}  // namespace
}  // namespace rollnodes
