// Every library of src/ compiles this file as well, so that a folder whose files are still being
// written still forms a library.
