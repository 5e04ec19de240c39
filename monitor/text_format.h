// "%f" formatting that ignores the process locale (the window's toolkit sets one).
#pragma once

#include <string>

namespace tarvix {

// Appends the value as printf's "%f" would with the C locale.
void AppendFixed6(std::string& out, double value);
std::string FormatFixed6(double value);
// As "%.3f": the limit boxes' form.
std::string FormatFixed3(double value);
// As "%.*f" with `decimals`.
std::string FormatFixed(double value, int decimals);

}  // namespace tarvix
