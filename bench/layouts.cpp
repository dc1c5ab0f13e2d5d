// The solver's layouts side by side on one problem: for every kernel set
// this machine runs and every layout (the automatic choice first), the CPU
// time of the method alone, and whether its answer is the first one's.
// Where the crossovers of assignment_kernels.cpp come from.
//
//     assignment_layouts FAMILY ROWS [COLUMNS [FILTER]]
//
// FAMILY: uniform, clustered (8 clusters, spread 6), tie (an 8 x 8 grid),
// or disc-square / disc-shifted (ROWS is the disc's radius). FILTER keeps
// the lines whose "set/layout" name contains it. Under qemu with the
// counting plugin, one FILTERed layout a run gives its instruction count.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "assignment_kernels.hpp"

namespace {

using glimmora::Point;
using glimmora::Points;
namespace lsa = glimmora::assignment;

Point at(int x, int y) { return Point{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), {0, 0, 0}}; }

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Points family(const std::string& kind, int n, std::mt19937_64& rng) {
    Points points;
    std::uniform_int_distribution<int> coordinate(0, 255), small(0, 7);
    if (kind == "uniform") {
        for (int k = 0; k < n; ++k) points.push_back(at(coordinate(rng), coordinate(rng)));
    } else if (kind == "clustered") {
        std::vector<std::pair<int, int>> centres;
        for (int k = 0; k < 8; ++k) centres.push_back({coordinate(rng), coordinate(rng)});
        std::normal_distribution<double> spread(0, 6);
        for (int k = 0; k < n; ++k) {
            const auto& c = centres[static_cast<std::size_t>(small(rng))];
            points.push_back(at((c.first + static_cast<int>(spread(rng))) & 255,
                                (c.second + static_cast<int>(spread(rng))) & 255));
        }
    } else if (kind == "tie") {
        for (int k = 0; k < n; ++k) points.push_back(at(small(rng), small(rng)));
    } else {
        std::fprintf(stderr, "unknown family %s\n", kind.c_str());
        std::exit(2);
    }
    return points;
}

Points disc(int r, int cx, int cy) {
    Points points;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) points.push_back(at(x, y));
    return points;
}

Points square(int side, int cx, int cy) {
    Points points;
    for (int y = cy - side / 2; y < cy - side / 2 + side; ++y)
        for (int x = cx - side / 2; x < cx - side / 2 + side; ++x) points.push_back(at(x, y));
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: assignment_layouts FAMILY ROWS [COLUMNS [FILTER]]\n");
        return 2;
    }
    const std::string kind = argv[1], filter = argc > 4 ? argv[4] : "";
    const int rows = std::atoi(argv[2]), columns = argc > 3 ? std::atoi(argv[3]) : rows;
    std::mt19937_64 rng(1);
    Points a, b;
    if (kind == "disc-square") {
        a = disc(rows, 20 + rows + 4, 128);
        b = square(static_cast<int>(rows * 1.75 + 0.5), 200, 128);
    } else if (kind == "disc-shifted") {
        a = disc(rows, 100, 100);
        b = disc(rows, 112, 107);
    } else {
        a = family(kind, rows, rng);
        b = family(kind, columns, rng);
    }
    if (a.size() > b.size()) std::swap(a, b);
    const std::pair<const char*, lsa::Layout> layouts[] = {
        {"auto", lsa::Layout::automatic}, {"plain", lsa::Layout::plain},
        {"table", lsa::Layout::plain_from_table}, {"runs", lsa::Layout::runs}, {"tree", lsa::Layout::tree}};
    std::vector<std::size_t> first;
    for (const lsa::Kernels* set : lsa::runnable_kernels())
        for (const auto& [name, layout] : layouts) {
            const std::string label = std::string(set->name) + "/" + name;
            if (label.find(filter) == std::string::npos) continue;
            const double start = cpu_seconds();
            const std::vector<std::size_t> answer = lsa::solve_rows_into_columns(a, b, layout, *set).column_of_row;
            const double took = cpu_seconds() - start;
            if (first.empty()) first = answer;
            std::printf("%-16s %5zu x %-5zu %9.5f s%s\n", label.c_str(), a.size(), b.size(), took,
                        answer == first ? "" : "  differs");
        }
    return 0;
}
