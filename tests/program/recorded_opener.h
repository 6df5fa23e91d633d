// Tests link this in place of the system's external opener and read what it was asked to open.
#pragma once

#include <string>
#include <vector>

namespace mirobe::testing {
std::vector<std::string>& opened_externally();
}
