// The kd tree of the tree layout's columns (assignment_tree.cpp): nodes
// with their bounding boxes, and the leaves' slots, each leaf a whole
// number of slots, padded where it is not full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "point.hpp"

namespace glimmora::assignment {

constexpr std::uint32_t leaf = 0;  // a node's child count when it is a leaf

struct Node {
    std::int32_t x0, x1, y0, y1;   // bounding box of its columns
    std::uint32_t first_child;     // children are contiguous nodes, after their parent
    std::uint32_t children;        // 0: a leaf
    std::uint32_t first_slot;      // a leaf's slots: [first_slot, first_slot + leaf slots)
    std::uint32_t parent;
};

struct KdTree {
    std::vector<Node> nodes;              // the root first
    std::vector<std::size_t> leaf_node;   // per leaf in slot order: its node
    std::vector<std::size_t> slot_of;     // per column: its slot
    std::vector<std::size_t> slot_column; // per slot: its column, none for padding
    std::vector<std::int32_t> slot_x, slot_y;  // per slot: its column's position (0 for padding)
};

// The tree of `columns` with leaves of `leaf_slots` slots.
KdTree kd_tree(const Points& columns, std::size_t leaf_slots);

}  // namespace glimmora::assignment
