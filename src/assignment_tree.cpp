// The solver's pruned layout, for sparse sets (scattered or clustered
// points): the columns in a kd tree whose leaves hold a whole number of
// the plain kernels' blocks each (Kernels::tree_leaf_slots), and a scan
// that relaxes a leaf from a row only when that row could give one of its
// columns a path cost at or below the least one known.
//
// Why that is exact. A column's path cost is the minimum over the rows
// scanned so far in this search of r = ((offset + cost) - u) - v. The scan
// of a row does not relax every column at once: it offers the row to the
// root under a lower bound of its r over the node's unsettled columns. An
// offer at most M, the least path cost applied so far, equality included,
// is taken: at a leaf the row relaxes the leaf's slots with the plain
// layout's kernels, at an inner node it is offered to the children,
// nearest first so that M falls early. An offer above M waits in one heap
// for the whole tree, and is taken once M reaches its bound (M rises when
// a column is settled). When the scan returns, every waiting bound exceeds
// M, so no waiting row gives any column M or less: M is the least path
// cost the full scan would have found, and every column whose full-scan
// path cost is M holds M already; the tie rule sees exactly the columns it
// sees in the plain layout. Path costs above M may still lack waiting
// rows; they are never read before those rows are applied: a later M is
// found the same way, and the duals read settled columns alone. The
// predecessor is found as in the plain layout, over all scanned rows.
//
// The bound of an entry (a row at (x, y) with offset and u) on a node of
// bounding box B whose unsettled columns have duals at most vmax:
//     bound = ((offset + sqrt(q)) - u) - vmax,  q = squared distance to B,
// in the scan's own operations. It needs no rounding margin: q <= dx^2 +
// dy^2 of every column of B, exact integers; a correctly rounded square
// root, sum and difference are each monotone in every argument, so bound <=
// r for every such column, rounding included. vmax is exact or above: each
// search starts by refitting every leaf that holds a column the last search
// settled, the only columns whose duals changed (up or down alike: under
// rounding, offset - d can come out negative), and the inner nodes above;
// within a search duals stay put, and settling a column only lowers its
// leaf's true maximum.
//
// Settled slots, and the padding of the one leaf that is not full, hold
// v = -inf and d = +inf, as in the plain layout: relaxing them gives +inf,
// so they never win. A node whose columns are all settled takes no rows:
// it has nothing to relax.
//
// A second bound, the reach (assignment_tree_bounds.hpp), keeps out of a node
// many a row that its box lets through: it waits under the reach instead.
#include <algorithm>
#include <cmath>
#include <utility>

#include "assignment_kd_tree.hpp"
#include "assignment_kernels.hpp"
#include "assignment_tree_blocks.hpp"
#include "assignment_tree_bounds.hpp"

namespace glimmora::assignment {

namespace {

// A waiting row: scanned row `entry` waits at `node` under `bound`.
struct Pending {
    double bound;
    std::uint32_t entry, node;
};

struct Later {
    bool operator()(const Pending& a, const Pending& b) const { return a.bound > b.bound; }
};

class TreeColumns final : public Columns {
public:
    TreeColumns(const Points& rows, const Points& columns, const Kernels& kernels)
        : kernels_(kernels), leaf_(kernels.tree_leaf_slots),
          // A wide problem's searches are short: refitting the reach of the
          // leaves they settle in costs more than the reach saves.
          use_reach_(kernels.tree_reach && rows.size() * 2 > columns.size()), row_x_(rows.size()),
          row_y_(rows.size()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            row_x_[i] = rows[i].x;
            row_y_[i] = rows[i].y;
        }
        KdTree tree = kd_tree(columns, leaf_);
        nodes_ = std::move(tree.nodes);
        leaf_node_ = std::move(tree.leaf_node);
        slot_of_ = std::move(tree.slot_of);
        slot_column_ = std::move(tree.slot_column);
        slot_x_ = std::move(tree.slot_x);
        slot_y_ = std::move(tree.slot_y);
        slot_v_.assign(slot_column_.size(), -inf);
        const std::size_t n = nodes_.size();
        // Eight entries past the last node: child_bounds reads eight.
        for (std::vector<std::int32_t>* box : {&box_x0_, &box_x1_, &box_y0_, &box_y1_}) box->resize(n + 8);
        for (std::size_t k = 0; k < n; ++k) {
            const Node& a = nodes_[k];
            box_x0_[k] = a.x0, box_x1_[k] = a.x1, box_y0_[k] = a.y0, box_y1_[k] = a.y1;
        }
        vmax_.assign(n + 8, 0.0);
        reach_.assign(n * directions, inf);
        refit_.assign(n, 0);
        least_.assign(n, inf);
        alive_.assign(n + 8, 0);
        full_alive_.assign(n + 8, 0);
        for (std::size_t k = n; k-- > 0;) {
            const Node& a = nodes_[k];
            if (a.children == leaf) {
                for (std::size_t s = a.first_slot; s < a.first_slot + leaf_; ++s)
                    if (slot_column_[s] != none) ++full_alive_[k];
            } else {
                for (std::uint32_t c = a.first_child; c < a.first_child + a.children; ++c)
                    full_alive_[k] += full_alive_[c];
            }
        }
        slot_d_.assign(slot_column_.size(), inf);
        block_least_.assign(slot_column_.size() / plain_block, inf);
        scanned_.reserve(rows.size());
        if (use_reach_) along_.reserve(rows.size() * directions);
    }

    void reset(const double* v, const std::vector<std::size_t>& settled) override {
        if (first_search_) {
            for (std::size_t s = 0; s < slot_column_.size(); ++s)
                slot_v_[s] = slot_column_[s] == none ? -inf : v[slot_column_[s]];
            for (std::size_t k = 0; k < nodes_.size(); ++k)
                if (nodes_[k].children == leaf) refit_leaf(k);
            first_search_ = false;
        } else {
            // The last search's columns are the only ones whose duals
            // changed, and the only slots it left at -inf.
            for (std::size_t j : settled) {
                slot_v_[slot_of_[j]] = v[j];
                const std::size_t k = leaf_of(slot_of_[j]);
                if (!refit_[k]) refit_[k] = 1, dirty_.push_back(k);
            }
            for (std::size_t k : dirty_) refit_leaf(k), refit_[k] = 0;
            dirty_.clear();
        }
        // Inner nodes bottom-up: children follow their parent.
        for (std::size_t k = nodes_.size(); k-- > 0;) {
            const Node& a = nodes_[k];
            if (a.children == leaf) continue;
            double m = -inf;
            for (std::uint32_t c = a.first_child; c < a.first_child + a.children; ++c)
                m = std::max(m, vmax_[c]);
            vmax_[k] = m;
            if (use_reach_)
                reach_over(reach_.data() + a.first_child * directions, a.children,
                           reach_.data() + k * directions);
        }
        for (std::size_t s : touched_) {
            std::fill_n(slot_d_.begin() + static_cast<std::ptrdiff_t>(s), leaf_, inf);
            std::fill_n(block_least_.begin() + static_cast<std::ptrdiff_t>(s / plain_block), leaf_ / plain_block, inf);
        }
        touched_.clear();
        std::fill(least_.begin(), least_.end(), inf);
        std::copy(full_alive_.begin(), full_alive_.end(), alive_.begin());
        pending_.clear();
        scanned_.clear();
        along_.clear();
        negative_seen_ = false;
    }

    double scan(std::size_t row, double offset, double u) override {
        const auto entry = static_cast<std::uint32_t>(scanned_.x.size());
        scanned_.x.push_back(row_x_[row]);
        scanned_.y.push_back(row_y_[row]);
        scanned_.offset.push_back(offset);
        scanned_.u.push_back(u);
        if (use_reach_) along_directions(row_x_[row], row_y_[row], along_);
        double m = least_[0];
        const double bound = lower_bound(entry, 0);
        if (bound <= m)
            descend(entry, 0, m);
        else
            wait(bound, entry, 0);
        // Entries wait while their bound exceeds the least path cost
        // applied; settling raises it, and so lets some through.
        while (!pending_.empty() && pending_.front().bound <= m) {
            const Pending p = pending_.front();
            std::pop_heap(pending_.begin(), pending_.end(), Later());
            pending_.pop_back();
            if (alive_[p.node] != 0) descend(p.entry, p.node, m);
        }
        return m;
    }

    std::size_t choose(double least, TieRule rule) override {
        if (!(least_[0] == least)) return none;
        // Down every path whose least path cost is the least.
        stack_.assign(1, 0);
        while (!stack_.empty()) {
            const std::size_t k = stack_.back();
            stack_.pop_back();
            const Node& a = nodes_[k];
            if (a.children == leaf) {
                // Only into the blocks that hold the least.
                for (std::size_t b = a.first_slot; b < a.first_slot + leaf_; b += plain_block)
                    if (block_least_[b / plain_block] == least)
                        consider_tied(slot_d_.data(), slot_column_.data(), b, least, rule);
                continue;
            }
            for (std::uint32_t c = a.first_child; c < a.first_child + a.children; ++c)
                if (least_[c] == least) stack_.push_back(c);
        }
        const std::size_t s = rule.chosen();
        if (s == none) return none;
        // The settled column trades places with its leaf's last unsettled
        // one, so that the leaf's unsettled columns fill its first slots and
        // apply relaxes those alone. Order within a leaf is immaterial:
        // the tie rule goes by the remaining list.
        std::size_t k = leaf_of(s);
        const Node& a = nodes_[k];
        const std::size_t last = a.first_slot + alive_[k] - 1;
        swap_slots(s, last);
        slot_d_[last] = inf;
        slot_v_[last] = -inf;
        // The leaf's least, from the minima of the blocks that changed.
        const std::size_t changed[2] = {s / plain_block, last / plain_block};
        for (std::size_t i = 0; i < (changed[0] == changed[1] ? 1 : 2); ++i)
            block_least_[changed[i]] = block_least(slot_d_.data() + changed[i] * plain_block);
        double m = inf;
        for (std::size_t b = a.first_slot / plain_block; b < (a.first_slot + leaf_) / plain_block; ++b)
            m = std::min(m, block_least_[b]);
        least_[k] = m;
        const std::size_t column = slot_column_[last];
        for (;;) {
            --alive_[k];
            if (k == 0) break;
            k = nodes_[k].parent;
            const Node& b = nodes_[k];
            double l = inf;
            for (std::uint32_t c = b.first_child; c < b.first_child + b.children; ++c)
                l = std::min(l, least_[c]);
            least_[k] = l;
        }
        return column;
    }

    std::size_t predecessor(std::size_t column, double v, double d) const override {
        const std::size_t s = slot_of_[column];
        const PredecessorSearch a{scanned_.x.data(), scanned_.y.data(), nullptr, scanned_.offset.data(),
                             scanned_.u.data(), scanned_.x.size(), slot_x_[s], slot_y_[s], 0, nullptr, v, d};
        const std::size_t found = kernels_.predecessor_plain(a);
        return found < a.rows ? found : none;
    }

private:
    void swap_slots(std::size_t a, std::size_t b) {
        if (a == b) return;
        std::swap(slot_column_[a], slot_column_[b]);
        std::swap(slot_x_[a], slot_x_[b]);
        std::swap(slot_y_[a], slot_y_[b]);
        std::swap(slot_v_[a], slot_v_[b]);
        std::swap(slot_d_[a], slot_d_[b]);
        slot_of_[slot_column_[a]] = a;
        slot_of_[slot_column_[b]] = b;
    }

    std::size_t leaf_of(std::size_t slot) const { return leaf_node_[slot / leaf_]; }

    void refit_leaf(std::size_t k) {
        const Node& a = nodes_[k];
        double m = -inf;
        for (std::size_t s = a.first_slot; s < a.first_slot + leaf_; ++s) m = std::max(m, slot_v_[s]);
        vmax_[k] = m;
        if (use_reach_)
            reach_of(slot_x_.data() + a.first_slot, slot_y_.data() + a.first_slot, slot_v_.data() + a.first_slot,
                     leaf_, reach_.data() + k * directions);
    }

    // The bound of scanned row `entry` on node k (see the top of the file).
    double lower_bound(std::uint32_t entry, std::uint32_t k) const {
        const std::int32_t x = scanned_.x[entry], y = scanned_.y[entry];
        const std::int32_t dx = std::max(std::max(box_x0_[k] - x, x - box_x1_[k]), 0);
        const std::int32_t dy = std::max(std::max(box_y0_[k] - y, y - box_y1_[k]), 0);
        const double dist = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        return ((scanned_.offset[entry] + dist) - scanned_.u[entry]) - vmax_[k];
    }

    // The same bounds on the n (at most eight) nodes from `first` on, +inf
    // for a dead one (no unsettled column) and past the n-th.
    void child_bounds(std::uint32_t entry, std::uint32_t first, std::uint32_t n, double* bound) const {
        const BoxBounds boxes{box_x0_.data() + first, box_x1_.data() + first, box_y0_.data() + first,
                              box_y1_.data() + first, vmax_.data() + first, alive_.data() + first};
        box_bounds(boxes, n, scanned_.x[entry], scanned_.y[entry], scanned_.offset[entry], scanned_.u[entry],
                   bound);
    }

    void wait(double bound, std::uint32_t entry, std::uint32_t k) {
        pending_.push_back({bound, entry, k});
        std::push_heap(pending_.begin(), pending_.end(), Later());
    }

    // Scanned row `entry`, whose bound on node k is at most m, the least
    // path cost applied: applied to k if a leaf, else offered to k's
    // children nearest first, so that m falls early. A child whose bound
    // exceeds m (as it then stands) waits. On return m is the least path
    // cost applied.
    void descend(std::uint32_t entry, std::uint32_t k, double& m) {
        const Node& a = nodes_[k];
        // A row that the node's box lets through may wait under its reach.
        if (use_reach_) {
            const double reach = reach_bound(reach_.data() + k * directions, along_.data() + entry * directions,
                                             scanned_.offset[entry], scanned_.u[entry]);
            if (reach > m) return wait(reach, entry, k);
        }
        if (a.children == leaf) {
            apply(entry, k);
            m = least_[0];
            return;
        }
        // Dead children get +inf and are dropped.
        const std::uint32_t first = a.first_child, n = a.children;
        double bound[8];
        child_bounds(entry, first, n, bound);
        std::uint32_t best = 0;
        for (std::uint32_t t = 1; t < n; ++t)
            if (bound[t] < bound[best]) best = t;
        offer(entry, first + best, bound[best], m);
        for (std::uint32_t t = 0; t < n; ++t)
            if (t != best) offer(entry, first + t, bound[t], m);
    }

    void offer(std::uint32_t entry, std::uint32_t k, double bound, double& m) {
        if (bound <= m)
            descend(entry, k, m);
        else if (bound < inf)
            wait(bound, entry, k);
    }

    // Relaxes leaf k's slots from scanned row `entry`, then carries its
    // least path cost up while it lowers its ancestors'.
    void apply(std::uint32_t entry, std::size_t k) {
        const std::size_t s = nodes_[k].first_slot;
        PlainScan a{scanned_.x[entry], scanned_.y[entry], scanned_.offset[entry], scanned_.u[entry],
                    slot_x_.data() + s, slot_y_.data() + s, slot_v_.data() + s, slot_d_.data() + s,
                    block_least_.data() + s / plain_block, (alive_[k] + lanes - 1) / lanes * lanes, nullptr};
        a.negative_seen = negative_seen_;  // for the whole search, as in one PlainScan
        const double m = kernels_.scan_plain(a);
        negative_seen_ = a.negative_seen;
        if (least_[k] == inf) touched_.push_back(s);
        for (;;) {
            if (!(m < least_[k])) break;
            least_[k] = m;
            if (k == 0) break;
            k = nodes_[k].parent;
        }
    }

private:
    const Kernels& kernels_;
    const std::size_t leaf_;  // slots per leaf
    const bool use_reach_;
    std::vector<std::int32_t> row_x_, row_y_;
    std::vector<Node> nodes_;
    std::vector<std::size_t> leaf_node_;  // per leaf in slot order: its node
    std::vector<std::size_t> slot_of_, slot_column_;
    std::vector<std::int32_t> slot_x_, slot_y_;
    SlotValues slot_v_, slot_d_;
    std::vector<double> block_least_;  // per block of plain_block slots: its least d
    std::vector<std::int32_t> box_x0_, box_x1_, box_y0_, box_y1_;  // per node: its bounding box
    std::vector<double> vmax_, least_;
    std::vector<double> reach_, along_;  // per node as of its refit; per scanned row
    std::vector<unsigned char> refit_;  // per node: in dirty_
    std::vector<std::size_t> dirty_;    // leaves whose duals changed

    std::vector<std::uint32_t> alive_, full_alive_;
    std::vector<std::size_t> touched_;  // first slots of leaves relaxed this search
    std::vector<Pending> pending_;
    std::vector<std::size_t> stack_;  // choose's nodes to visit
    bool first_search_ = true, negative_seen_ = false;
    ScannedRows scanned_;
};

}  // namespace

std::unique_ptr<Columns> tree_columns(const Points& rows, const Points& columns, const Kernels& kernels) {
    return std::make_unique<TreeColumns>(rows, columns, kernels);
}

}  // namespace glimmora::assignment
