// Calls through the dispatcher into the simulated library, on a board of the
// test's own, with the trace of what the library received.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json_ptr.h"

namespace tolvi::test {

// The JSON text of a value, compact and with keys in order: {"ret":0,"outs":[]}.
std::string compact(json_t *value);

class SimBoard : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the library on a board description given as JSON text ("{}" is
    // the demo board); the trace starts empty. Returns the library's status.
    uint32_t useBoard(const std::string &boardJson);

    // What the library says on standard error when it refuses a board
    // description (a test failure when it takes it).
    std::string refusalOf(const std::string &boardJson);

    // The compact reply of a call; "null" for an unknown name.
    std::string call(const std::string &name, const std::string &dataJson = "[]");

    // Trace lines written since the board was set (or the last clearTrace),
    // as compact JSON: {"call":"TolviGetBootCounter","args":[0,"out"]}.
    std::vector<std::string> trace();
    void clearTrace();
    // The "args" of the last trace line of `function`, compact; "" for none.
    std::string lastArgs(const std::string &function);

    std::filesystem::path dir_;  // a fresh folder per test, the current one during it
    std::filesystem::path home_;
};

// A call on a board that injects what the library returns ("inject" holds the
// members of the board's "inject" object), and the reply it must give.
struct InjectedCase {
    std::string inject;
    std::string call;
    std::string data;
    std::string reply;
};

class InjectedCall : public SimBoard, public ::testing::WithParamInterface<InjectedCase> {
  protected:
    void expectReply();
};

// A call on the demo board, and the arguments the library must receive.
struct NarrowCase {
    std::string call;
    std::string data;
    std::string args;
};

class NarrowedCall : public SimBoard, public ::testing::WithParamInterface<NarrowCase> {
  protected:
    void expectArgs();
};

}  // namespace tolvi::test
