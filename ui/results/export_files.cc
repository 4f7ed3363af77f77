/*
 * Copies a run's files into another folder and works out new numbers for their names.
 * exportFiles() settles both folders first, then takes the items one by one: open the source, copy
 * it in pieces to a temporary file, and name that only at full length. Trouble with a source costs
 * one item, while a Failure from the target side leaves the function. renumberedName() works on
 * text alone.
 */
#include "ui/results/export_files.h"

#include <algorithm>
#include <memory>

#include "extract/failure.h"

ExportResult exportFiles(extract::FileLayer& layer, const std::string& folder,
                         const std::string& runFolder, const std::vector<ExportItem>& items) {
  const std::unique_ptr<extract::Folder> target = layer.openFolder(folder);
  // Checked before any copy is made, as an export here could replace the very files it reads.
  if (extract::sameFolder(layer, folder, runFolder)) throw extract::Failure::outputIsInput(folder);
  ExportResult result;
  std::unique_ptr<extract::Folder> from;
  try {
    from = layer.openFolder(runFolder);
  } catch (const extract::Failure&) {
    result.passedOver = static_cast<std::int64_t>(items.size());
    return result;
  }
  // One 1 MiB buffer serves all items: 2,500,000 bytes go as two full pieces and one of 402,848.
  std::vector<unsigned char> buffer(1 << 20);
  for (const ExportItem& item : items) {
    std::unique_ptr<extract::File> source;
    try {
      source = from->openWritten(item.source, item.length);
    } catch (const extract::Failure&) {
      ++result.passedOver;
      continue;
    }
    std::unique_ptr<extract::NewFile> copy = target->createTemporary(item.name);
    std::int64_t at = 0;
    while (at < item.length) {
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(item.length - at, static_cast<std::int64_t>(buffer.size())));
      std::size_t got = 0;
      try {
        got = source->readAt(at, buffer.data(), want);
      } catch (const extract::Failure&) {
        break;  // a read that fails passes the file over, as one cut short does
      }
      if (got != want) break;
      copy->write(buffer.data(), got);
      at += static_cast<std::int64_t>(got);
    }
    // An item of length 0 skips the loop and passes this test, so it is exported as an empty file.
    if (at != item.length) {
      ++result.passedOver;  // shorter than written by now: the copy is dropped
      continue;
    }
    copy->nameReplacing();
    ++result.written;
  }
  return result;
}

std::string renumberedName(const std::string& name, std::int64_t number, std::int64_t renumbered) {
  const std::string suffix = ".png";
  const bool png = name.size() >= suffix.size() &&
                   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::string stem = png ? name.substr(0, name.size() - suffix.size()) : name;
  std::size_t digits = stem.size();
  while (digits > 0 && stem[digits - 1] >= '0' && stem[digits - 1] <= '9') --digits;
  const std::string tail = stem.substr(digits);
  std::string text = std::to_string(renumbered);
  // Digits that are not the stream's number stay: "photo5.png", 12, 3 gives "photo53.png". Parsing
  // at most 18 digits keeps std::stoll within 64 bits.
  if (tail.empty() || tail.find_first_not_of('0') == std::string::npos ||
      std::stoll(tail.substr(0, 18)) != number) {
    return stem + text + (png ? suffix : "");
  }
  // Zeros led the number: the new one is as wide.
  if (tail.size() > std::to_string(number).size() && text.size() < tail.size()) {
    text.insert(0, tail.size() - text.size(), '0');
  }
  return stem.substr(0, digits) + text + (png ? suffix : "");
}
