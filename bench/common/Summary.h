// Minimum, median and maximum of a series of measurements, the figures every bench program prints.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sigilbox::bench {

struct Summary {
    double min;
    double median;
    double max;
};

// The series must not be empty.
inline Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

} // namespace sigilbox::bench
