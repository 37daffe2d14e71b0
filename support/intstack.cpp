// The linked stack's nodes: taken from the free store without throwing, released by their owner.
#include "support/intstack.h"

#include <new>

IntStack::~IntStack() {
    while (top != nullptr) {
        Node* below = top->prev;
        delete top;
        top = below;
    }
    bottom = nullptr;
}

std::int16_t IntStack::push(std::int16_t value) {
    // Running out of memory is not an error here: the caller sees 0 and goes on.
    Node* node = new (std::nothrow) Node{value, top, nullptr};
    if (node == nullptr) return 0;
    if (top != nullptr) {
        top->next = node;
    } else {
        bottom = node;
    }
    top = node;
    return value;
}

std::int16_t IntStack::pop(std::int16_t* out) {
    if (top == nullptr) {
        *out = 0;
        return 0;
    }
    Node* node = top;
    top = node->prev;
    if (top != nullptr) {
        top->next = nullptr;
    } else {
        bottom = nullptr;
    }
    *out = node->value;
    delete node;
    return *out;
}

std::int16_t IntStack::pop() {
    std::int16_t value;
    return pop(&value);
}

std::int16_t IntStack::dequeue(std::int16_t* out) {
    if (bottom == nullptr) {
        *out = 0;
        return 0;
    }
    Node* node = bottom;
    bottom = node->next;
    if (bottom != nullptr) {
        bottom->prev = nullptr;
    } else {
        top = nullptr;
    }
    *out = node->value;
    delete node;
    return *out;
}

std::int16_t IntStack::dequeue() {
    std::int16_t value;
    return dequeue(&value);
}
