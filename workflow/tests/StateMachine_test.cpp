#include "workflow/QVStateMachine.h"

#include <gtest/gtest.h>

#include <exception>

namespace {

int returnsTwo(void*) { return 2; }
int returnsContext(void* context) { return *static_cast<int*>(context); }

}  // namespace

TEST(StateMachine, RefusalsThrowAndChangeNothing) {
    QVStateMachine machine;
    machine.initializeMachine();
    EXPECT_THROW(machine.addState(1, nullptr), std::exception);
    EXPECT_TRUE(machine.states().empty());
    EXPECT_THROW(machine.executeCurrentState(nullptr), std::exception);  // no state yet

    machine.addState(5, &returnsTwo);
    EXPECT_THROW(machine.addTransition(5, 11, 2), std::exception);  // 11 is not bound
    EXPECT_TRUE(machine.transitions().empty());

    // An id without a handler is refused like "no state".
    machine.setCurrentState(9);
    EXPECT_THROW(machine.executeCurrentState(nullptr), std::exception);
}

TEST(StateMachine, RowsPickTheNextStateAndAMissingRowLeavesTheStateWhereItWas) {
    QVStateMachine machine;
    machine.initializeMachine();
    for (int id : {1, 2, 3, 4}) machine.addState(id, &returnsContext);
    machine.addTransition(1, 2, 2);
    machine.addTransition(1, 3, 3);
    machine.addTransition(1, 4, 3);  // the later row for (1, 3) wins
    machine.setCurrentState(1);

    EXPECT_THROW(machine.goToNextState(-1), std::exception);
    EXPECT_EQ(machine.getCurrentState(), 1);
    EXPECT_EQ(machine.getNextState(3), 4);
    machine.goToNextState(2);
    EXPECT_EQ(machine.getCurrentState(), 2);
    EXPECT_THROW(machine.goToNextState(-1), std::exception);  // a state without rows
    EXPECT_EQ(machine.getCurrentState(), 2);

    int event = 7;
    EXPECT_EQ(machine.executeCurrentState(&event), 7);  // the handler gets the context
}

TEST(StateMachine, RebindingKeepsTransitionsAndInitializeClearsAll) {
    QVStateMachine machine;
    machine.initializeMachine();
    machine.addState(1, &returnsContext);
    machine.addState(2, &returnsContext);
    machine.addTransition(1, 2, -1);
    machine.addState(1, &returnsTwo);
    machine.setCurrentState(1);
    EXPECT_EQ(machine.executeCurrentState(nullptr), 2);
    EXPECT_EQ(machine.getNextState(-1), 2);

    machine.initializeMachine();
    EXPECT_EQ(machine.getCurrentState(), -1);
    EXPECT_TRUE(machine.states().empty());
    EXPECT_TRUE(machine.transitions().empty());
}
