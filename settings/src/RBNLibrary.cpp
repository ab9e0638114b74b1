// The settings controller library. Its exported entry points come with the settings
// model; until then it carries the controller's classes only.
