// vnltool's table commands, run as the program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/files/tests/TempDir.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

// Runs VNLTOOL_PROGRAM through the shell with stderr merged into stdout, so quoting inside
// arguments (as in '!pk=Id' or values='red|green') is shell quoting; the output is read until
// fread returns 0.
ToolRun Tool(const std::string& arguments) {
  const std::string command = std::string(VNLTOOL_PROGRAM) + " " + arguments + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  int status = pclose(p);
  // A run that did not exit normally, such as one killed by a signal, gets status -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace

TEST(VnlToolTable, CreateAppendListAndDump) {
  TempDir dir;
  const std::string file = dir / "parts.dat";
  ToolRun r = Tool("table-create -l 5 -c blowfish -p Geheim -k '!pk=Id' " + file +
               " Id:RecordId:1 Name:String:20:null 'Size:Float:2:range=0;99' Colour:Enum:values='red|green'");
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool("table-append -p Geheim " + file + " 2");
  ASSERT_EQ(r.status, 0) << r.out;
  // The expected listing shows {n} in the value becoming the record number, 3.
  r = Tool("table-append -p Geheim " + file + " 1 0 'Part {n}' 12.5 green");
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool("table-list -p Geheim " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "#\tId\tName\tSize\tColour\n"
            "1\t1\ttext 1\t0.25\tgreen\n"
            "2\t2\ttext 2\t0.5\tred\n"
            "3\t3\tPart 3\t12.5\tgreen\n");
  r = Tool("table-dump -p Geheim " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cipher          5 (blowfish)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("records         3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("primary key     pk (Id)"), std::string::npos) << r.out;
  r = Tool("table-dump --hex -p Geheim " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("00000000  64 aa 57 ff 05 00 05 03 00 00 00"), std::string::npos) << r.out;
  // A wrong password must fail with status 1 and report the engine's error 38.
  r = Tool("table-list -p Wrong " + file);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error 38"), std::string::npos) << r.out;
}

// Status 2 is what Fail returns for rejected arguments; status 1 is a failed operation.
TEST(VnlToolTable, RefusesBadColumnsAndValues) {
  TempDir dir;
  const std::string file = dir / "t.dat";
  EXPECT_EQ(Tool("table-create " + file + " A:Nothing").status, 2);
  EXPECT_EQ(Tool("table-create -l 2 " + file + " A:LongInt").status, 1);
  ASSERT_EQ(Tool("table-create -l 3 " + file + " A:SmallInt").status, 0);
  EXPECT_EQ(Tool("table-append " + file + " 1 70000").status, 2);
  // Creating over the file made above must fail rather than replace it.
  EXPECT_EQ(Tool("table-create -l 3 " + file + " A:SmallInt").status, 1);  // exists
}
