#pragma once

#include <atomic>
#include <map>

// Table-driven state machine under every parent workflow: a state is an id
// bound to a handler, the handler returns an event, and (state, event) picks
// the next state. Built and run by one thread; every refusal throws a bare
// std::exception. The current state alone may be read from another thread
// (the retry answer looks at it).
class QVStateMachine {
public:
    using Handler = int (*)(void* context);

    QVStateMachine();
    virtual ~QVStateMachine();
    QVStateMachine(const QVStateMachine&) = delete;
    QVStateMachine& operator=(const QVStateMachine&) = delete;

    // No current state, no states, no transitions.
    void initializeMachine();
    // Binding an id again replaces its handler and keeps its transitions.
    void addState(int id, Handler handler);
    // Both states must be bound; a later row for the same (from, event) wins.
    void addTransition(int from, int to, int event);
    int getNextState(int event) const;
    // Unchanged when there is no row for the event.
    void goToNextState(int event);
    int getCurrentState() const { return currentState_; }
    void setCurrentState(int state) { currentState_ = state; }
    int executeCurrentState(void* context);

    // Read-only views for the graph dump.
    const std::map<int, Handler>& states() const { return states_; }
    const std::map<int, std::map<int, int>>& transitions() const { return transitions_; }

private:
    std::atomic<int> currentState_{-1};
    std::map<int, Handler> states_;
    std::map<int, std::map<int, int>> transitions_;
};
