// The executable is the host code of its static library alone.
