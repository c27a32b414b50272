// The inspector tests: absent.
