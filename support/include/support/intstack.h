// An unbounded stack of 16-bit values in a doubly linked list, usable from both ends;
// the mouse wrapper keeps saved pointer positions in two of them.
#pragma once

#include <cstdint>

class IntStack {
  public:
    IntStack() = default;
    virtual ~IntStack();
    IntStack(const IntStack&) = delete;
    IntStack& operator=(const IntStack&) = delete;

    std::int16_t push(std::int16_t value);  // value, or 0 when no node could be had
    /// Takes the value at the top into *out and gives it; 0 (and *out 0) when empty.
    std::int16_t pop(std::int16_t* out);
    std::int16_t pop();
    /// Takes the value at the bottom, the oldest, as pop takes the top.
    std::int16_t dequeue(std::int16_t* out);
    std::int16_t dequeue();
    bool empty() const { return top == nullptr; }

  private:
    struct Node {
        std::int16_t value;
        Node* prev;
        Node* next;
    };
    Node* bottom = nullptr;
    Node* top = nullptr;
};
