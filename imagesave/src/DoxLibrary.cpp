// The shared library is the engine core linked whole; its exported functions are the SM_* ones.
