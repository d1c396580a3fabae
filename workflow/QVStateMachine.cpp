#include "workflow/QVStateMachine.h"

#include <exception>

QVStateMachine::QVStateMachine() = default;

QVStateMachine::~QVStateMachine() = default;

void QVStateMachine::initializeMachine() {
    currentState_ = -1;
    states_.clear();
    transitions_.clear();
}

void QVStateMachine::addState(int id, Handler handler) {
    if (!handler) throw std::exception();
    states_[id] = handler;
}

void QVStateMachine::addTransition(int from, int to, int event) {
    if (states_.count(from) == 0 || states_.count(to) == 0) throw std::exception();
    transitions_[from][event] = to;
}

int QVStateMachine::getNextState(int event) const {
    auto rows = transitions_.find(currentState_);
    if (rows == transitions_.end()) throw std::exception();
    auto row = rows->second.find(event);
    if (row == rows->second.end()) throw std::exception();
    return row->second;
}

void QVStateMachine::goToNextState(int event) { currentState_ = getNextState(event); }

int QVStateMachine::executeCurrentState(void* context) {
    auto state = states_.find(currentState_);
    if (currentState_ == -1 || state == states_.end()) throw std::exception();
    return state->second(context);
}
