/*
 * Checks a bounded stack of pointers, both when it allocates its own memory and when the caller
 * supplies it. Values go in through Push and come back through Pull in reverse order, while two
 * global counters, of debugger calls and of memory blocks in use, show reports and leaks. Since
 * those counters are shared by the whole program, the tests compare them with a reading taken
 * beforehand.
 */
#include "TLStacks.h"

#include <gtest/gtest.h>

#include "TLMem.h"
#include "TLPlatform.h"

namespace {

// Only the addresses of these elements are pushed; their contents play no part.
int gValues[8];

TEST(TLStacks, PushAndPullAreLastInFirstOut) {
  Stack* stack = MakeStack(5);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->capacity, 5u);
  EXPECT_EQ(GetStackItemCount(stack), 0);
  EXPECT_EQ(GetTopItem(stack), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Push(stack, &gValues[i]), 1);
  EXPECT_EQ(GetStackItemCount(stack), 3);
  EXPECT_EQ(GetTopItem(stack), &gValues[2]);
  // Indexes count down from the top: with three items, 0 is the last pushed and 2 the first.
  EXPECT_EQ(GetItemOnStack(stack, 0), &gValues[2]);
  EXPECT_EQ(GetItemOnStack(stack, 2), &gValues[0]);
  EXPECT_EQ(GetItemOnStack(stack, 3), nullptr);  // below the bottom
  EXPECT_EQ(Pull(stack), &gValues[2]);
  EXPECT_EQ(Pull(stack), &gValues[1]);
  EXPECT_EQ(GetStackItemCount(stack), 1);
  ResetStack(stack);
  EXPECT_EQ(GetStackItemCount(stack), 0);
  DeleteStack(stack);
}

TEST(TLStacks, FullStackRefusesAPushWithoutStopping) {
  Stack* stack = MakeStack(3);
  ASSERT_NE(stack, nullptr);
  const u32 reportsBefore = TheCountOfDebuggerCalls;
  EXPECT_EQ(Push(stack, &gValues[0]), 1);
  EXPECT_EQ(Push(stack, &gValues[1]), 1);
  EXPECT_EQ(TheCountOfDebuggerCalls, reportsBefore);
  EXPECT_EQ(Push(stack, &gValues[2]), 1);  // fills the stack: stored and reported
  EXPECT_EQ(TheCountOfDebuggerCalls, reportsBefore + 1);
  EXPECT_EQ(Push(stack, &gValues[3]), 0);  // refused
  // A refused push must report, but the number of reports is left open.
  EXPECT_GT(TheCountOfDebuggerCalls, reportsBefore + 1);
  EXPECT_EQ(GetStackItemCount(stack), 3);
  EXPECT_EQ(GetTopItem(stack), &gValues[2]);
  DeleteStack(stack);
}

TEST(TLStacks, PullingAnEmptyStackReportsAndKeepsTheCountAtZero) {
  Stack* stack = MakeStack(2);
  ASSERT_NE(stack, nullptr);
  const u32 reportsBefore = TheCountOfDebuggerCalls;
  EXPECT_EQ(Pull(stack), nullptr);
  EXPECT_EQ(TheCountOfDebuggerCalls, reportsBefore + 1);
  EXPECT_EQ(GetStackItemCount(stack), 0);
  EXPECT_EQ(Push(stack, &gValues[0]), 1);
  EXPECT_EQ(Pull(stack), &gValues[0]);
  DeleteStack(stack);
}

TEST(TLStacks, StaticStackUsesTheCallersMemory) {
  InitializeTLMemOS();  // its set-up allocates the layer's own lock
  // The reading must come after the set-up, or the lock's block would look like a leak of the
  // stack.
  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;
  Stack stack;
  void* array[4];
  ASSERT_EQ(MakeStaticStack(&stack, array, 4), &stack);
  EXPECT_EQ(stack.allocatedHere, 0u);
  EXPECT_EQ(Push(&stack, &gValues[5]), 1);
  EXPECT_EQ(array[0], &gValues[5]);
  EXPECT_EQ(Pull(&stack), &gValues[5]);
  DeleteStack(&stack);  // nothing of it was handed out by the memory layer
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);
}

TEST(TLStacks, MadeStacksGiveTheirMemoryBack) {
  InitializeTLMemOS();  // its set-up allocates the layer's own lock
  const u32 blocksBefore = TheCountOfBlockOSRecordsInUse;
  Stack* stack = MakeStack(1000);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->allocatedHere, 1u);
  // Two blocks are taken, the Stack record and its array of pointers, and DeleteStack must return
  // both.
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore + 2);
  DeleteStack(stack);
  EXPECT_EQ(TheCountOfBlockOSRecordsInUse, blocksBefore);
  DeleteStack(nullptr);
  EXPECT_EQ(MakeStack(0x40000000u), nullptr);  // the array would not fit a block
  // A null stack is answered with 0 or null and is not followed.
  EXPECT_EQ(Push(nullptr, nullptr), 0);
  EXPECT_EQ(Pull(nullptr), nullptr);
  EXPECT_EQ(GetStackItemCount(nullptr), 0);
}

}  // namespace
