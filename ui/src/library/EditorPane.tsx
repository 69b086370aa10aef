// The library's right column: the editor of the selected prompt, or how to get started.
export { PromptEditor } from './editor/PromptEditor';
