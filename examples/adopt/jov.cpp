// A jov that is just enough for the intake checks:
//   jov new-alarm ID WHEN                        body on standard input
//   jov new-alarm ID WHEN --message-file FILE    body in FILE
//   jov new-alarm ID WHEN [--] BODY              body as an argument
// It reports on standard error, NEW-ALARM-SCHEDULED or NEW-ALARM-INVALID.
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A POSIX-emulation shell on Windows turns an argument that starts with a
// slash into a path under its install root, such as "C:/Program Files/...".
bool looks_rewritten(const std::string& body) {
  return body.size() >= 3 && std::isalpha(static_cast<unsigned char>(body[0])) != 0 &&
         body[1] == ':' && (body[2] == '/' || body[2] == '\\');
}

int invalid(const std::string& why) {
  std::cerr << "NEW-ALARM-INVALID: " << why << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || args[0] != "new-alarm") {
    std::cerr << "usage: jov new-alarm ID WHEN [--message-file FILE | [--] BODY]\n";
    return 2;
  }
  std::string body;
  std::size_t next = 3;
  if (next < args.size() && args[next] == "--message-file") {
    if (next + 1 >= args.size()) return invalid("--message-file needs a file");
    std::ifstream in(args[next + 1], std::ios::binary);
    if (!in) return invalid("cannot read " + args[next + 1]);
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else if (next < args.size()) {
    if (args[next] == "--") ++next;
    if (next >= args.size()) return invalid("no body after --");
    if (looks_rewritten(args[next])) return invalid("the body was rewritten into a path");
    body = args[next];
  } else {
    body.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  if (body.empty()) return invalid("empty body");
  std::cerr << "NEW-ALARM-SCHEDULED " << args[1] << ' ' << args[2] << '\n';
  return 0;
}
