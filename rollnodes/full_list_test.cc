// The list built with 16-bit links (node_pool.h's test index), so that the
// pool runs out of positions at 65,535 nodes instead of 4,294,967,295.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "console/diagnostics.h"
#include "rollnodes/list.h"

const char console::program_name[] = "rollnodes";

namespace rollnodes {
namespace {

static_assert(std::is_same_v<node_index, std::uint16_t>, "built with the 16-bit test index");
constexpr std::size_t most_nodes = 65'535;

class FullListTest : public testing::Test {
 protected:
  ~FullListTest() override { release_all(list); }

  void fill() {
    for (std::size_t i = 0; i < most_nodes; ++i) append(list, static_cast<console::integer>(i));
  }
  List list;
};

TEST_F(FullListTest, NodePastTheLastPositionIsRefusedNotWrapped) {
  fill();
  ASSERT_EQ(list.length, most_nodes);
  EXPECT_EQ(node_at(list.last).info, static_cast<console::integer>(most_nodes - 1));
  EXPECT_EXIT(append(list, 7), testing::ExitedWithCode(1),
              "^rollnodes: the list is full: it holds at most 65535 roll numbers\n$");
  EXPECT_EXIT(insert_at(list, 7, 2), testing::ExitedWithCode(1), "the list is full");
  EXPECT_EXIT(insert_at(list, 7, 1), testing::ExitedWithCode(1), "the list is full");
}

// A full pool still hands out the slot of a deleted node.
TEST_F(FullListTest, DeletedNodesSlotIsUsedAgainWhenFull) {
  fill();
  ASSERT_EQ(delete_at(list, 2), Removal::removed);
  insert_at(list, -9, 3);
  EXPECT_EQ(list.length, most_nodes);
  EXPECT_EQ(node_at(node_at(node_at(list.start).next).next).info, -9);
  EXPECT_EQ(node_at(list.last).info, static_cast<console::integer>(most_nodes - 1));
}

}  // namespace
}  // namespace rollnodes
