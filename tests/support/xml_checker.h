#pragma once
// Checks XML documents with xmllint, run as a child process on a file in a
// fresh temporary directory: whether a document is well formed, and what a
// parser reads back from it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace harness::testing {

class XmlChecker {
 public:
  XmlChecker() {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("junit-check-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
  }
  XmlChecker(const XmlChecker&) = delete;
  XmlChecker& operator=(const XmlChecker&) = delete;
  ~XmlChecker() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Whether xmllint can be run here at all.
  static bool available() {
#ifdef _WIN32
    static const bool found = std::system("xmllint --version >NUL 2>&1") == 0;
#else
    static const bool found = std::system("xmllint --version >/dev/null 2>&1") == 0;
#endif
    return found;
  }

  // Empty when xmllint accepts the document; else its complaint.
  std::string problems(const std::string& document) {
    write_file(doc_path(), document);
    const int status = run("--noout " + quoted(doc_path()) + " 2>" + quoted(out_path()));
    if (status == 0) return {};
    std::string complaint = read_file(out_path());
    return complaint.empty() ? "xmllint failed without a message" : complaint;
  }

  // The string value of an XPath expression over the document (which must
  // not contain a double quote), as the parser decodes it.
  std::optional<std::string> read_back(const std::string& document, const std::string& xpath) {
    write_file(doc_path(), document);
    const int status =
        run("--xpath \"string(" + xpath + ")\" " + quoted(doc_path()) + " >" + quoted(out_path()));
    if (status != 0) return std::nullopt;
    std::string text = read_file(out_path());
    // xmllint ends a string result with a line feed of its own.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

 private:
  std::string doc_path() const {
    return (dir_ / "doc.xml").string();
  }
  std::string out_path() const {
    return (dir_ / "out.txt").string();
  }
  static std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
  }

  static int run(const std::string& arguments) {
    return std::system(("xmllint " + arguments).c_str());
  }
  static void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path dir_;
};

}  // namespace harness::testing
