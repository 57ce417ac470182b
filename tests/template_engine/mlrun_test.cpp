// The mlrun driver as a real process: template and answers files in, bytes out.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Exit stays -1 when the process did not exit normally.
struct Outcome {
  int Exit = -1;
  std::string Out, Err;
};

std::string ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Writes both inputs into a folder named by the process id and runs the driver through the shell
// with stdout and stderr sent to files. It reads both files back and then removes the folder.
Outcome RunMlrun(const std::string& Template, const std::string& Answers) {
  fs::path dir = fs::temp_directory_path() / ("vk_mlrun_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "t.html", std::ios::binary) << Template;
  std::ofstream(dir / "answers.txt", std::ios::binary) << Answers;
  std::string cmd = std::string("'") + MLRUN_PATH + "' '" + (dir / "t.html").string() + "' '" +
                    (dir / "answers.txt").string() + "' >'" + (dir / "out").string() + "' 2>'" +
                    (dir / "err").string() + "'";
  Outcome o;
  int status = std::system(cmd.c_str());
  o.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.Out = ReadFile(dir / "out");
  o.Err = ReadFile(dir / "err");
  fs::remove_all(dir);
  return o;
}

// A lone CR ends the first template line just as CR LF would. With a break after every two items,
// each page repeats the else text of the false condition. The catch-all macro answer wraps each
// name in angle brackets, while nr is answered by the item counter.
TEST(Mlrun, WritesAllPagesWithFormFeeds) {
  Outcome o = RunMlrun(
      "<ml:repeat name=items>\r"
      "  <li><ml:macro name=\"title\"/> <ml:macro name=\"nr\"/> <ml:shop/></li>\n"
      "<ml:/repeat>\n"
      "<ml:if name=more>mehr<ml:else name=\"more\"/>Ende<ml:/if name=more>",
      "prefix ml:\ncustom shop\nloop items 3\ncounter nr items\nmacro * <%s>\nnewpage items 2\nif more false\n");
  EXPECT_EQ(o.Exit, 0) << o.Err;
  EXPECT_EQ(o.Out,
            "  <li><title> 1 </li>\r\n  <li><title> 2 </li>\r\nEnde\r\n\f"
            "  <li><title> 3 </li>\r\nEnde\r\n");
  EXPECT_EQ(o.Err, "");
}

// The bytes written before the error still reach standard output, the message goes to standard
// error, and the exit code is 1.
TEST(Mlrun, EngineErrorGoesToStandardErrorWithExitOne) {
  Outcome o = RunMlrun("a<repeat name=x>\nb", "");
  EXPECT_EQ(o.Exit, 1);
  EXPECT_EQ(o.Out, "a\r\nb\r\n");
  EXPECT_EQ(o.Err, "Error in template: 1 loops were not closed.\n");
}

// An answer line that does not parse ends the driver with exit code 2 before the template is
// loaded.
TEST(Mlrun, BadAnswersLineIsRefused) {
  Outcome o = RunMlrun("x", "loop a many\n");
  EXPECT_EQ(o.Exit, 2);
  EXPECT_EQ(o.Err, "Bad answer line: loop a many\n");
}

}  // namespace
