// The error of an edit with an input mask whose text does not fit the mask. Its message (UTF-8) is meant for the
// user: the crash reporter shows it in a simple dialog and the program goes on.
#pragma once

#include <stdexcept>

namespace sigilbox {

class EInputMaskError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sigilbox
