#include "context/application_context.h"

namespace mirobe {
namespace generated {
extern const std::uint8_t window_icon_pixels[];
extern const std::size_t window_icon_pixels_size;
}  // namespace generated

platform::WindowIcon built_in_window_icon() {
  return {std::span<const std::uint8_t>(generated::window_icon_pixels, generated::window_icon_pixels_size), 32, 32};
}

}  // namespace mirobe
