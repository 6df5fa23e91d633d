// The image commands: pictures made from RGBA bytes or decoded from PNG, held in the resource
// table and read back by id.
#include <fstream>
#include <iterator>

#include "platform/shell/builtin_commands.h"

namespace mirobe::platform::builtin {
namespace {

using Json = nlohmann::json;

// Reads an unsigned id-style number and rejects zero. The command name is fixed to "new" because
// only new_image calls this.
Result<std::uint32_t> dimension(const Json& arguments, std::string_view name) {
  auto value = id_argument(arguments, "new", name);
  if (!value) return value.error();
  if (*value == 0) return argument_error("new", name, "must not be zero");
  return *value;
}

Answer new_image(Application& app, const CommandCall& call) {
  auto rgba = bytes_argument(call.arguments, "new", "rgba");
  if (!rgba) return rgba.error();
  auto width = dimension(call.arguments, "width");
  if (!width) return width.error();
  auto height = dimension(call.arguments, "height");
  if (!height) return height.error();
  // The product is computed in 64 bits; for example, width 2 and height 3 demand exactly 24 bytes.
  if (rgba->size() != std::uint64_t{*width} * *height * 4) {
    return make_error("the RGBA data holds " + std::to_string(rgba->size()) + " bytes, not 4 × " +
                      std::to_string(*width) + " × " + std::to_string(*height));
  }
  auto image = std::make_shared<ImageResource>();
  // The bytes are moved into the resource rather than copied.
  image->rgba = std::move(*rgba);
  image->width = *width;
  image->height = *height;
  return Json(add_image_resource(app, std::move(image)));
}

// Shared by from_bytes and from_path, and any error from decode_png is passed on unchanged.
Answer decoded(Application& app, std::span<const std::uint8_t> bytes) {
  auto image = decode_png(bytes);
  if (!image) return image.error();
  return Json(add_image_resource(app, std::make_shared<ImageResource>(std::move(*image))));
}

Answer from_path(Application& app, const CommandCall& call) {
  auto path = string_argument(call.arguments, "from_path", "path");
  if (!path) return path.error();
  // The path is opened exactly as given, in binary mode, and is not resolved against any
  // application folder.
  std::ifstream file(*path, std::ios::binary);
  if (!file) return make_error("cannot read the image file " + *path);
  // The whole file is read into memory before decoding starts.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return decoded(app, bytes);
}

// Turns the rid argument into its image. An rid that has no image, whether it was never issued or
// has been closed, is an error.
Result<std::shared_ptr<const ImageResource>> image_of(Application& app, std::string_view command,
                                                      const CommandCall& call) {
  auto rid = id_argument(call.arguments, command, "rid");
  if (!rid) return rid.error();
  auto image = find_image_resource(app, *rid);
  if (!image) return make_error("resource id " + std::to_string(*rid) + " is invalid");
  return image;
}

}  // namespace

std::span<const BuiltinCommand> image_commands() {
  static constexpr BuiltinCommand kCommands[] = {
      {"from_bytes",
       [](Application& app, std::string_view command, const CommandCall& call) -> Answer {
         auto bytes = bytes_argument(call.arguments, command, "bytes");
         if (!bytes) return bytes.error();
         return decoded(app, *bytes);
       }},
      {"from_path", [](Application& app, std::string_view, const CommandCall& call) { return from_path(app, call); }},
      {"new", [](Application& app, std::string_view, const CommandCall& call) { return new_image(app, call); }},
      {"rgba",
       [](Application& app, std::string_view command, const CommandCall& call) -> Answer {
         auto image = image_of(app, command, call);
         if (!image) return image.error();
         // The pixels are sent as a JSON array of numbers, four per pixel.
         return Json((*image)->rgba);
       }},
      {"size",
       [](Application& app, std::string_view command, const CommandCall& call) -> Answer {
         auto image = image_of(app, command, call);
         if (!image) return image.error();
         // Answers {"width": w, "height": h} as stored when the image was made.
         return Json{{"width", (*image)->width}, {"height", (*image)->height}};
       }},
  };
  return kCommands;
}

}  // namespace mirobe::platform::builtin
