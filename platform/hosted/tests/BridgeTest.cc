/*
 * Checks three bridge helpers: the toolkit directory read from TORRIX_INSTALL, the support library
 * opened only by its bare name, and the parameter table's order and redaction.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/hosted/JVMControl.h"
#include "platform/hosted/JavaOpLibrary.h"
#include "platform/runtime/ParameterTable.h"

namespace FLQ::JNI {
namespace {

TEST(Bridge, ToolkitDirectoryComesFromTheInstallVariableOrTheDefault) {
  ::unsetenv("TORRIX_INSTALL");
  EXPECT_EQ(JVMControl::toolkitDirectoryFromEnvironment(),
            "/opt/torrix/toolkits/flq/flq/utility/JavaOp");
  ::setenv("TORRIX_INSTALL", "/srv/rt", 1);
  EXPECT_EQ(JVMControl::toolkitDirectoryFromEnvironment(),
            "/srv/rt/toolkits/flq/flq/utility/JavaOp");
  ::unsetenv("TORRIX_INSTALL");
}

// A known symbol resolves to the linked function's own address and an unknown one to nullptr. A
// relative or absolute path, or another name, throws with code QDVMR5157E and the name.
TEST(Bridge, SupportLibraryIsResolvedByNameAndNeverLoadedFromAPath) {
  const JavaOpLibrary& lib = JavaOpLibrary::open("libtorrix-stdtk-javaop.so");
  EXPECT_EQ(lib.lookup("callProcessTupleWithNativeByteBuffer"),
            &callProcessTupleWithNativeByteBuffer);
  EXPECT_EQ(lib.lookup("somethingElse"), nullptr);
  for (const char* name :
       {"./libtorrix-stdtk-javaop.so", "/tmp/libtorrix-stdtk-javaop.so", "libother.so"}) {
    SCOPED_TRACE(name);
    try {
      JavaOpLibrary::open(name);
      ADD_FAILURE() << "opened " << name;
    } catch (const FLQRuntimeJavaOperatorException& e) {
      EXPECT_NE(std::string(e.what()).find("QDVMR5157E"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
    }
  }
}

TEST(Bridge, ParameterTableKeepsOrderPerNameAndRedactsSecrets) {
  ParameterTable t;
  t.add("vmArg", std::string("a"));
  t.add("password", std::string("x\"y"), true);
  t.add("vmArg", std::string("b"));
  t.add("db_pool_max_size", int32(8));
  t.add("logStatus", true);
  ASSERT_EQ(t.values("vmArg").size(), 2u);
  EXPECT_EQ(std::get<std::string>(t.values("vmArg")[1]), "b");
  EXPECT_EQ(std::get<std::string>(t.values("password")[0]), "x\"y");
  // Values of one name keep their insertion order and stay readable through values(). Only toText
  // masks the secret; it quotes strings and leaves ints and bools bare.
  EXPECT_EQ(t.toText(),
            "vmArg=\"a\", password=********, vmArg=\"b\", db_pool_max_size=8, logStatus=true");
}

}  // namespace
}  // namespace FLQ::JNI
