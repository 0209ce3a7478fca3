# The lean build (QV_LEAN=ON, what the scripts build unless QV_LEAN=0, so what
# the test command and CI build): the same programs and tests, compiled for a
# small machine without a compiler cache.
#  - -O1 with line tables only (-g1): stack traces keep their file and line;
#  - the benchmarks outside the default target: `benchmarks` builds them
#    (CI compiles them after the tests and never runs them);
#  - unity builds (several .cpp files compiled as one, sharing the JSON, Qt
#    and GoogleTest template work) of the core library, the stand-in, the
#    widget library (which also has a precompiled header) and each test program;
#  - the test programs' own files unoptimised, with one precompiled header
#    shared by all core tests and one by all widget tests;
#  - under the sanitizers everything unoptimised (-O0 compiles at half the
#    cost of -O1 there and the tests run about as fast), and the test
#    programs' own files without UndefinedBehaviorSanitizer: the libraries
#    they test keep it.
# Unity builds put several .cpp files into one: two files of one library or
# one test program must not define the same file-local name or type, and a
# file-scope `using` reaches the files after it.

set(QV_PCH_CORE
  <algorithm> <functional> <map> <memory> <mutex> <optional> <string> <vector>
  <nlohmann/json.hpp>
  <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QRegularExpression> <QSet> <QString> <QStringList>)
set(QV_PCH_GUI ${QV_PCH_CORE}
  <QComboBox> <QDialog> <QGridLayout> <QHBoxLayout> <QLabel> <QLineEdit> <QMessageBox>
  <QPointer> <QPushButton> <QTimer> <QTreeWidget> <QVBoxLayout> <QWidget>)

if(QV_LEAN)
  # Later options win over the build type's -O2 -g.
  if(QV_SANITIZE)
    add_compile_options(-O0 -g1)
  else()
    add_compile_options(-O1 -g1)
  endif()
endif()

# The options of a test program's own files in the lean build.
function(qv_lean_test_options target)
  # -Wno-subobject-linkage: in a unity file GCC takes a test fixture from an
  # anonymous namespace for one from a header and warns at every test.
  target_compile_options(${target} PRIVATE -O0 -Wno-subobject-linkage)
  if(QV_SANITIZE STREQUAL "address")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# A test program under AddressSanitizer links as a fixed-address executable:
# a position-independent one spends a third of a second at every start
# relocating the sanitizers' tables, and ctest starts it once per test.
function(qv_lean_test_link target)
  if(QV_SANITIZE STREQUAL "address")
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()

# The core library and the stand-in: unity builds in the lean build.
function(qv_lean_library target)
  if(QV_LEAN)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# The widget library: a unity build with its own precompiled header in the
# lean build.
function(qv_lean_widgets target)
  if(QV_LEAN)
    target_precompile_headers(${target} PRIVATE ${QV_PCH_GUI})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# A test program (kind core or gui): its files unoptimised, sharing the
# precompiled header of its kind (made once by qv_lean_test_headers).
function(qv_lean_test target kind)
  if(QV_LEAN)
    qv_lean_test_options(${target})
    target_precompile_headers(${target} REUSE_FROM qv_pch_${kind}_tests)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    qv_lean_test_link(${target})
  endif()
endfunction()

# The two holders of the tests' precompiled headers; they link what the
# tests link, so the header is made with the tests' own flags.
function(qv_lean_test_headers)
  if(NOT QV_LEAN)
    return()
  endif()
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/qv_pch_stub.cpp)
  file(WRITE ${stub} "// the precompiled header's own translation unit\n")
  add_library(qv_pch_core_tests OBJECT ${stub})
  target_link_libraries(qv_pch_core_tests PRIVATE qv_test_support GTest::gtest_main)
  qv_lean_test_options(qv_pch_core_tests)
  target_precompile_headers(qv_pch_core_tests PRIVATE ${QV_PCH_CORE} <gtest/gtest.h>)
  add_library(qv_pch_gui_tests OBJECT ${stub})
  target_link_libraries(qv_pch_gui_tests PRIVATE quorvex_gui qv_test_support qv_qt_gtest_main Qt6::Test)
  qv_lean_test_options(qv_pch_gui_tests)
  target_precompile_headers(qv_pch_gui_tests PRIVATE ${QV_PCH_GUI} <gtest/gtest.h> <QTest>)
endfunction()
