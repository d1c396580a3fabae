#!/bin/sh
# Prints the answer held by the ANSWER variable.
printf "$ANSWER"
