// The inspector front end is not included in this build.
export {};
