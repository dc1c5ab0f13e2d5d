// The kd tree of the tree layout's columns: split at the median of the
// longer side of each box, whole leaves on either side.
#include "assignment_kd_tree.hpp"

#include <algorithm>

#include "assignment_columns.hpp"

namespace glimmora::assignment {

namespace {

// Holds the one permutation, order, that the whole build works on. split rearranges a range of it
// in place and build recurses into the resulting parts from left to right, so leaves append their
// slots in the same sequence as their ranges in order.
struct Builder {
    const Points& columns;
    const std::size_t leaf_slots;
    std::vector<std::uint32_t> order;
    KdTree tree;

    // Splits columns order[begin, end) into a subtree rooted at node k:
    // halves along the box's longer side, at a multiple of the leaf size so
    // that every leaf but one is full, three times per level: eight
    // children, fewer levels to descend.
    void build(std::size_t k, std::size_t begin, std::size_t end) {
        Node& a = tree.nodes[k];
        // An inverted box, which the first column replaces; this relies on coordinates within 0 to
        // 255. With no columns at all it stays inverted and the root becomes a single leaf of
        // padding.
        a.x0 = a.y0 = 255;
        a.x1 = a.y1 = 0;
        for (std::size_t t = begin; t < end; ++t) {
            const Point& p = columns[order[t]];
            a.x0 = std::min<std::int32_t>(a.x0, p.x);
            a.x1 = std::max<std::int32_t>(a.x1, p.x);
            a.y0 = std::min<std::int32_t>(a.y0, p.y);
            a.y1 = std::max<std::int32_t>(a.y1, p.y);
        }
        if (end - begin <= leaf_slots) {
            a.children = leaf;
            tree.leaf_node.push_back(k);
            a.first_slot = static_cast<std::uint32_t>(tree.slot_column.size());
            for (std::size_t t = 0; t < leaf_slots; ++t) {
                const bool real = begin + t < end;
                const std::uint32_t j = real ? order[begin + t] : 0;
                // Read before the push_back below, the size is the index this column's slot is
                // about to get.
                if (real) tree.slot_of[j] = tree.slot_column.size();
                tree.slot_column.push_back(real ? j : none);
                tree.slot_x.push_back(real ? columns[j].x : 0);
                tree.slot_y.push_back(real ? columns[j].y : 0);
            }
            return;
        }
        // Three halvings give at most eight parts, hence nine boundaries. With 32-slot leaves, 100
        // columns become 0, 64, 100, then 0, 32, 64, 96, 100, and the third level changes nothing:
        // four children.
        std::size_t parts[9] = {begin, end}, count = 1;
        for (int level = 0; level < 3; ++level) {
            std::size_t next[9], n = 0;
            for (std::size_t p = 0; p < count; ++p) {
                const std::size_t b = parts[p], e = parts[p + 1];
                next[n++] = b;
                // A part that already fits a leaf passes through undivided; split needs more than
                // leaf_slots columns to leave both sides non-empty.
                if (e - b > leaf_slots) next[n++] = split(b, e);
            }
            next[n] = end;
            std::copy(next, next + n + 1, parts);
            count = n;
        }
        const auto first = static_cast<std::uint32_t>(tree.nodes.size());
        tree.nodes[k].first_child = first;
        tree.nodes[k].children = static_cast<std::uint32_t>(count);
        // All siblings are added before any is built, which keeps them contiguous while the
        // recursion appends deeper nodes. The resize may move the nodes, so the reference a must
        // not be used from here on.
        tree.nodes.resize(tree.nodes.size() + count);
        for (std::size_t p = 0; p < count; ++p) {
            tree.nodes[first + p].parent = static_cast<std::uint32_t>(k);
            build(first + p, parts[p], parts[p + 1]);
        }
    }

    std::size_t split(std::size_t b, std::size_t e) {
        std::int32_t x0 = 255, x1 = 0, y0 = 255, y1 = 0;
        for (std::size_t t = b; t < e; ++t) {
            const Point& p = columns[order[t]];
            x0 = std::min<std::int32_t>(x0, p.x);
            x1 = std::max<std::int32_t>(x1, p.x);
            y0 = std::min<std::int32_t>(y0, p.y);
            y1 = std::max<std::int32_t>(y1, p.y);
        }
        const bool by_x = x1 - x0 >= y1 - y0;
        // Rounded up, so at least 2 here: 36 columns in leaves of 32 count as two, and mid falls
        // 32 past b.
        const std::size_t leaves = (e - b + leaf_slots - 1) / leaf_slots;
        const std::size_t mid = b + (leaves / 2) * leaf_slots;
        const auto at = [this](std::size_t t) { return order.begin() + static_cast<std::ptrdiff_t>(t); };
        std::nth_element(at(b), at(mid), at(e), [&](std::uint32_t i, std::uint32_t j) {
            const Point &p = columns[i], &q = columns[j];
            // Equal positions fall back to the column index, so no two columns compare equal and
            // which ones land on each side of mid is fully determined.
            if (by_x) return p.x != q.x ? p.x < q.x : (p.y != q.y ? p.y < q.y : i < j);
            return p.y != q.y ? p.y < q.y : (p.x != q.x ? p.x < q.x : i < j);
        });
        return mid;
    }
};

}  // namespace

KdTree kd_tree(const Points& columns, std::size_t leaf_slots) {
    Builder b{columns, leaf_slots, std::vector<std::uint32_t>(columns.size()), {}};
    for (std::size_t j = 0; j < columns.size(); ++j) b.order[j] = static_cast<std::uint32_t>(j);
    b.tree.slot_of.resize(columns.size());
    b.tree.nodes.push_back({});
    b.build(0, 0, columns.size());
    // A member of a local is not moved implicitly on return; without std::move the vectors would
    // be copied.
    return std::move(b.tree);
}

}  // namespace glimmora::assignment
