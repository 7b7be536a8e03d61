// Core library tests follow.
