// Gives a target at least one source of its own.
