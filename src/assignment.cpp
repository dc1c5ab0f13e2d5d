// Point-set assignment. The cost of pairing points1[i] with points2[j] is
// sqrt(dy^2 + dx^2) in double precision; the integer square is exact, so the
// solver computes each cost from the two positions when it needs it instead
// of reading an R x C matrix, and gets the same bits.
#include "assignment.hpp"

#include "failure.hpp"
#include "lsap.hpp"

namespace glimmora {

Assignment solve(const Points& points1, const Points& points2) {
    Assignment result;
    // Every cost is a finite distance, so the problem is always feasible.
    if (linear_sum_assignment(points1, points2, result.rows, result.cols) != SolverStatus::ok)
        GLIMMORA_FAIL("the assignment solver found no feasible pairing");
    return result;
}

}  // namespace glimmora
