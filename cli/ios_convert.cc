/*
 * Turns the iOS images listed by a finished run into standard PNGs in the same folder. Each file
 * is read back whole into memory, converted by the engine, and written through a temporary that
 * takes its name last.
 */
#include "ios_convert.h"

#include <cstdio>
#include <memory>

#include "extract/ios_png.h"
#include "extract/stream_listing.h"
#include "messages.h"

namespace cli {

std::string iosStandardName(const std::string& name) {
  const std::string png = ".png";
  // The size test comes first because size() is unsigned: a shorter name would wrap the offset.
  // The match is case-sensitive, so "A.PNG" becomes "A.PNG.ios.png".
  if (name.size() >= png.size() && name.compare(name.size() - png.size(), png.size(), png) == 0) {
    return name.substr(0, name.size() - png.size()) + ".ios.png";
  }
  return name + ".ios.png";
}

std::int64_t convertIosImages(extract::FileLayer& files, const std::string& folder,
                              const std::vector<std::pair<std::string, std::int64_t>>& written,
                              const std::string& label) {
  if (written.empty()) return 0;
  const std::unique_ptr<extract::Folder> into = files.openFolder(folder);
  std::int64_t converted = 0;
  for (const auto& [name, length] : written) {
    std::vector<std::uint8_t> ios(static_cast<std::size_t>(length));
    {
      const std::unique_ptr<extract::File> file = into->openWritten(name, length);
      // A read may return fewer bytes than asked, so reading goes on from where it stopped; 0 ends
      // it early.
      for (std::size_t at = 0; at < ios.size();) {
        const std::size_t got =
            file->readAt(static_cast<std::int64_t>(at), ios.data() + at, ios.size() - at);
        if (got == 0) break;
        at += got;
      }
      file->close();
    }
    std::vector<std::uint8_t> standard;
    if (const std::string why = extract::standardPngFromIos(ios, standard); !why.empty()) {
      std::fprintf(stderr, "%s: %s%s: not converted: %s\n", kProgram, label.c_str(),
                   extract::shownText(name).c_str(), why.c_str());
      continue;
    }
    const std::unique_ptr<extract::NewFile> out = into->createTemporary(iosStandardName(name));
    out->write(standard.data(), standard.size());
    // Replaces only after the write has succeeded; a throw before this leaves an existing file of
    // that name alone.
    out->nameReplacing();
    ++converted;
  }
  return converted;
}

}  // namespace cli
