// The GTK backend.
