// Widgets of the data folder (channel dialog, ASCII import).
