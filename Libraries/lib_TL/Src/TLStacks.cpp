// Fixed-capacity stacks of pointers.
#include "TLStacks.h"

#include "TLMem.h"
#include "TLPlatform.h"

Stack* MakeStack(u32 capacity) {
  // Dividing the limit instead of multiplying the capacity leaves no product that could wrap
  // before the check.
  if (capacity > kLargestBlockOSSize / sizeof(void*)) return nullptr;
  // The zeroed record is what starts itemCount at 0; nothing below sets it.
  auto* stack = static_cast<Stack*>(AllocateAndZeroMemoryOS(sizeof(Stack)));
  if (stack == nullptr) return nullptr;
  stack->items = static_cast<void**>(AllocateMemoryOS(static_cast<u32>(capacity * sizeof(void*))));
  if (stack->items == nullptr) {
    FreeMemoryOS(stack);
    return nullptr;
  }
  stack->capacity = capacity;
  stack->allocatedHere = 1;
  return stack;
}

Stack* MakeStaticStack(Stack* stack, void** array, u32 capacity) {
  if (stack == nullptr) return nullptr;
  stack->itemCount = 0;
  // Without an array the capacity becomes 0, so Push refuses every item before it touches items.
  stack->capacity = array != nullptr ? capacity : 0;
  stack->items = array;
  stack->allocatedHere = 0;
  stack->spare = 0;
  return stack;
}

void DeleteStack(Stack* stack) {
  if (stack == nullptr) return;
  // FreeMemoryOS ignores what it did not hand out, so a caller's record and
  // array are left alone.
  FreeMemoryOS(stack->items);
  // The record goes last because the address of the array is read from it.
  FreeMemoryOS(stack);
}

s32 Push(Stack* stack, void* item) {
  if (stack == nullptr) return 0;
  if (stack->itemCount < 0 || static_cast<u32>(stack->itemCount) >= stack->capacity) {
    Debugger("Push: stack full, item refused");
    return 0;
  }
  stack->items[stack->itemCount++] = item;
  // The push that takes the last slot succeeds and is still reported: with capacity 2 the second
  // push returns 1 with a report, the third returns 0.
  if (static_cast<u32>(stack->itemCount) == stack->capacity) Debugger("Push: stack now full");
  return 1;
}

void* Pull(Stack* stack) {
  if (stack == nullptr) return nullptr;
  if (stack->itemCount <= 0) {
    Debugger("Pull: stack empty");
    stack->itemCount = 0;
    return nullptr;
  }
  return stack->items[--stack->itemCount];
}

void* GetTopItem(const Stack* stack) { return GetItemOnStack(stack, 0); }

void* GetItemOnStack(const Stack* stack, u32 i) {
  if (stack == nullptr || stack->itemCount <= 0 || i >= static_cast<u32>(stack->itemCount)) return nullptr;
  // Index 0 is the top: with three items, i = 0 reads slot 2 and i = 2 reads slot 0.
  return stack->items[stack->itemCount - 1 - static_cast<s32>(i)];
}

s32 GetStackItemCount(const Stack* stack) { return stack != nullptr ? stack->itemCount : 0; }

void ResetStack(Stack* stack) {
  // Only the count changes; the pointers stay in the array and what they point to is not freed.
  if (stack != nullptr) stack->itemCount = 0;
}
