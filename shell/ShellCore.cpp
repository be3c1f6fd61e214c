// Core of the shell (image document helpers, layout arithmetic).
