// Types of wire-contract.mjs for the page's tests.
export const CONTRACT_PATH: string;
export const MODULE_PATH: string;
export function render(contract: unknown): string;
export function renderFile(path?: string): string;
