// The standard PNG made of an iOS (CgBI) image against stb_image, a decoder that reads the
// iOS form: the standard file, decoded as any PNG, gives the pixels stb gives of the iOS one.
// Where stb's header is not found at build time, the pixels are held to the ones the fixture
// was made of instead.
#include "extract/ios_png.h"

#include <gtest/gtest.h>

#include "extract/png_check.h"
#include "reference_png.h"

#ifdef RD_HAVE_STB_IMAGE
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>
#endif

namespace {

using testing_support::Bytes;
using testing_support::iosPngImage;
using testing_support::pngChunk;
using testing_support::operator+;

// The 8-bit RGBA pixels of a PNG, or nothing where it does not decode; with `ios`, read as
// the iOS form (red and blue swapped back, alpha un-premultiplied).
#ifdef RD_HAVE_STB_IMAGE
std::vector<std::uint8_t> stbDecode(const Bytes& png, bool ios, int* width, int* height) {
  stbi_convert_iphone_png_to_rgb(ios ? 1 : 0);
  stbi_set_unpremultiply_on_load(ios ? 1 : 0);
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), width, height, &channels, 4);
  if (pixels == nullptr) return {};
  std::vector<std::uint8_t> out(pixels, pixels + std::size_t(*width) * std::size_t(*height) * 4);
  stbi_image_free(pixels);
  return out;
}
#endif

// 0xRRGGBBAA pixels of every alpha the iOS form distinguishes poorly and well.
std::vector<std::uint32_t> pixels(int width, int height) {
  const std::uint32_t alphas[] = {0, 1, 3, 64, 128, 200, 254, 255};
  std::vector<std::uint32_t> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      out.push_back(std::uint32_t((x * 37 + 5) % 256) << 24 | std::uint32_t((y * 53) % 256) << 16 |
                    std::uint32_t((x * y + 200) % 256) << 8 | alphas[(x + 3 * y) % 8]);
    }
  }
  return out;
}

TEST(IosPng, StandardImageGivesThePixelsOfTheIosOne) {
  for (const auto& [width, height] : {std::pair{1, 1}, {7, 5}, {140, 130}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const std::vector<std::uint32_t> rgba = pixels(width, height);
    const Bytes ios = iosPngImage(std::uint32_t(width), std::uint32_t(height), rgba);
    Bytes standard;
    ASSERT_EQ(extract::standardPngFromIos(ios, standard), "");
    EXPECT_EQ(testing_support::referencePngCheck(standard).status,
              extract::PngCheck::Status::kWhole);
    EXPECT_FALSE(testing_support::referencePngCheck(standard).ios);
    // Un-premultiplying what the fixture premultiplied; a colour of alpha 0 stays as stored.
    std::vector<std::uint8_t> expected;
    for (const std::uint32_t p : rgba) {
      const std::uint32_t a = p & 0xff;
      for (const int shift : {24, 16, 8}) {
        const std::uint32_t pre = ((p >> shift & 0xff) * a + 127) / 255;
        expected.push_back(std::uint8_t(a == 0 ? pre : (pre * 255 + a / 2) / a));
      }
      expected.push_back(std::uint8_t(a));
    }
#ifdef RD_HAVE_STB_IMAGE
    int w = 0, h = 0;
    const std::vector<std::uint8_t> reference = stbDecode(ios, true, &w, &h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    EXPECT_EQ(reference, expected);  // the fixture is what stb takes it for
    const std::vector<std::uint8_t> decoded = stbDecode(standard, false, &w, &h);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    EXPECT_EQ(decoded, reference);
#else
    GTEST_SKIP() << "stb_image.h (libstb-dev) was not found at build time";
#endif
  }
}

TEST(IosPng, RefusesWhatItCannotConvert) {
  const Bytes ios = iosPngImage(3, 2, pixels(3, 2));
  Bytes sixteen = ios;
  sixteen[8 + 16 + 8 + 8] = 16;  // IHDR's bit depth
  const Bytes noData = Bytes(ios.begin(), ios.begin() + 8 + 16 + 25) + pngChunk("IEND", {});
  const struct {
    const char* name;
    Bytes bytes;
    const char* why;
  } cases[] = {
      {"a standard image", testing_support::pngImage(3, 2, 8, 6), "not an iOS image"},
      {"cut inside IEND", Bytes(ios.begin(), ios.end() - 3), "its chunks break"},
      {"16-bit samples", sixteen, "16-bit samples"},
      {"no image data", noData, "its image data ends early"},
      {"empty", {}, "not an iOS image"},
  };
  for (const auto& c : cases) {
    Bytes standard{1};
    EXPECT_EQ(extract::standardPngFromIos(c.bytes, standard), c.why) << c.name;
    EXPECT_TRUE(standard.empty()) << c.name;
  }
}

}  // namespace
