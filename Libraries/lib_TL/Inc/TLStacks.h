// Fixed-capacity stacks of pointers.
#pragma once

#include "TLTypes.h"

struct Stack {
  s32 itemCount;
  u32 capacity;
  void** items;        // `capacity` entries
  u32 allocatedHere;   // 1 when MakeStack allocated the record and the array
  u32 spare;
};

// A stack and an array of `capacity` entries from OS memory; null when memory
// fails or the array would be too large.
Stack* MakeStack(u32 capacity);
// Makes a caller's record and array a stack. Returns `stack`.
Stack* MakeStaticStack(Stack* stack, void** array, u32 capacity);
// Frees the array and the record through FreeMemoryOS (which leaves a static
// stack's record and array, not handed out by it, alone). Ignores null.
void DeleteStack(Stack* stack);
// Stores the item on top. The push that fills the stack is stored and
// reported through the debug break; a push onto a full stack is refused.
// Returns 1 when stored, 0 when refused.
s32 Push(Stack* stack, void* item);
// Takes the top item; an empty stack reports through the debug break and
// gives null.
void* Pull(Stack* stack);
// The top entry, null when empty.
void* GetTopItem(const Stack* stack);
// The entry `i` places below the top (0 is the top), null outside the stack.
void* GetItemOnStack(const Stack* stack, u32 i);
s32 GetStackItemCount(const Stack* stack);
void ResetStack(Stack* stack);
