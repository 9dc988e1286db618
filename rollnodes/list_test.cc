#include "rollnodes/list.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace rollnodes {
namespace {

using Values = std::vector<int>;

// A list under test, checked in both directions after each change.
class ListTest : public testing::Test {
 protected:
  ~ListTest() override { release_all(start); }

  void build(const Values& values) {
    ListBuilder builder(start);
    for (int v : values) {
      builder.append(new node{static_cast<console::integer>(v), nullptr, nullptr});
    }
  }
  void insert(int value, int po) {
    insert_at(start, new node{static_cast<console::integer>(value), nullptr, nullptr},
              static_cast<console::integer>(po));
  }

  // Front to back by `next`, checking every back link on the way, then
  // back to front by `prev` from the last node: both must give `expected`.
  void expect_list(const Values& expected) {
    Values forward;
    const node* last = nullptr;
    for (const node* p = start; p != nullptr; p = p->next) {
      ASSERT_EQ(p->prev, last) << "back link of node " << forward.size() + 1;
      forward.push_back(p->info);
      last = p;
      ASSERT_LE(forward.size(), expected.size() + 1) << "list does not end";
    }
    EXPECT_EQ(forward, expected);
    Values backward;
    for (const node* p = last; p != nullptr; p = p->prev) backward.insert(backward.begin(), p->info);
    EXPECT_EQ(backward, expected);
  }

  node* start = nullptr;
};

TEST_F(ListTest, BuildKeepsTheOrderTyped) {
  build({5, -7, 5, 32767});
  expect_list({5, -7, 5, 32767});
}

TEST_F(ListTest, ReleaseAllEmptiesTheList) {
  build({1, 2, 3});
  release_all(start);
  EXPECT_EQ(start, nullptr);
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

TEST_P(InsertTest, LinksTheNewNodeInBothDirections) {
  build(GetParam().before);
  insert(9, GetParam().po);
  expect_list(GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, InsertTest,
    testing::Values(
        InsertCase{"FirstOnEmpty", {}, 1, {9}},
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
        InsertCase{"PastTheEndOfEmptyKeepsTheNumber", {}, 2, {9}},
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

TEST_P(DeleteTest, UnlinksInBothDirectionsOrLeavesTheListAsItWas) {
  build(GetParam().before);
  EXPECT_EQ(delete_at(start, static_cast<console::integer>(GetParam().po)),
            GetParam().outcome);
  expect_list(GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, DeleteTest,
    testing::Values(
        DeleteCase{"EmptyList", {}, 1, Removal::list_empty, {}},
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

TEST_F(ListTest, MixedChangesKeepBothDirectionsConsistent) {
  build({10, 20, 30});
  insert(15, 2);      // 10 15 20 30
  insert(5, 1);       // 5 10 15 20 30
  insert(35, 0);      // 5 10 15 20 30 35
  EXPECT_EQ(delete_at(start, 4), Removal::removed);  // 5 10 15 30 35
  EXPECT_EQ(delete_at(start, 1), Removal::removed);  // 10 15 30 35
  EXPECT_EQ(delete_at(start, 4), Removal::removed);  // 10 15 30
  insert(-1, 3);      // 10 15 -1 30
  expect_list({10, 15, -1, 30});
  while (delete_at(start, 1) == Removal::removed) {
  }
  expect_list({});
  insert(1, 5);
  expect_list({1});
}

// Deleted nodes' slots are handed out again first, so a session of many
// inserts and deletes keeps the memory of the nodes alive, not of every node
// ever typed. The nodes dropped when `in` replaces the list go the same way.
class SlotReuseTest : public ListTest {
 protected:
  void SetUp() override {
#ifdef ROLLNODES_PLAIN_NEW
    GTEST_SKIP() << "this build takes every node from the general allocator";
#endif
  }
  std::set<const node*> addresses() const {
    std::set<const node*> nodes;
    for (const node* p = start; p != nullptr; p = p->next) nodes.insert(p);
    return nodes;
  }
};

TEST_F(SlotReuseTest, DeletedNodeIsTheNextOneAllocated) {
  build({1, 2, 3});
  const node* second = start->next;
  ASSERT_EQ(delete_at(start, 2), Removal::removed);
  insert(9, 3);
  expect_list({1, 3, 9});
  EXPECT_EQ(start->next->next, second);
}

TEST_F(SlotReuseTest, ReplacedListsNodesMakeTheNewList) {
  build({1, 2, 3});
  const std::set<const node*> old_nodes = addresses();
  release_all(start);
  build({4, 5, 6});
  expect_list({4, 5, 6});
  EXPECT_EQ(addresses(), old_nodes);
}

}  // namespace
}  // namespace rollnodes
