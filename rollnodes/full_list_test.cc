// The list built with 16-bit links (node_pool.h's test index), so that the
// pool runs out of room a link can reach at a few thousand nodes instead of
// hundreds of millions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "console/diagnostics.h"
#include "rollnodes/list.h"

const char console::program_name[] = "rollnodes";

namespace rollnodes {
namespace {

static_assert(std::is_same_v<node_index, std::uint16_t>, "built with the 16-bit test index");
constexpr std::size_t most_nodes = NodePool::most_nodes;
static_assert(most_nodes < 65'536 / sizeof(node), "what 16-bit links reach");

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
              "^rollnodes: the list is full: it holds at most " + std::to_string(most_nodes) +
                  " roll numbers\n$");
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
