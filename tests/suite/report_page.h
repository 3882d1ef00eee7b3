// The HTML report as headless Chromium draws it: the page's markup is made by its script from
// the results it holds, so the reports' tests read what the browser built.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/run_program.h"

namespace test {

constexpr char kChromium[] = "/usr/bin/chromium";

inline bool HaveChromium() {
  return access(kChromium, X_OK) == 0;
}

// Runs headless Chromium on a page with a fresh profile in the folder. `timeout` is the run's
// deadline, should Chromium hang; a screenshot or a dump of the page is taken once it and its
// pictures loaded.
inline ProgramResult RunChromium(const Folder& folder, const std::string& arguments,
                                 const std::string& page) {
  namespace fs = std::filesystem;
  std::string profile = folder.File("profile");
  fs::remove_all(profile);
  fs::create_directory(profile);
  return RunProgram(std::string("timeout 120 ") + kChromium +
                    " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                    " --disable-background-networking --disable-component-update"
                    " --disable-sync --user-data-dir='" +
                    profile + "' " + arguments + " 'file://" + fs::absolute(page).string() + "'");
}

// The page's markup once its script drew it, up to the element that holds its results (so that
// a text found is one the page shows, not one of the data); empty when Chromium gave none.
inline std::string RenderedPage(const Folder& folder, const std::string& page) {
  std::string dom = RunChromium(folder, "--dump-dom", page).output;
  size_t body = dom.find("<body");
  size_t data = dom.find("<script type=\"application/json\"");
  if (body == std::string::npos || data == std::string::npos || data < body) return "";
  return dom.substr(body, data - body);
}

}  // namespace test
