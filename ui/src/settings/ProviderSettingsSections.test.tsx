import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startSseFake, type SseFake } from '../../../e2e/lib/sse-fake.mjs';
import { ROUTE_VIEWS } from '../app/routeViews';
import { getSetting } from '../db';
import { modelEntry } from '../models/modelCatalog';
import { INITIAL_MODEL_SETTINGS, settingsWritten, useModelSettingsStore } from '../models/modelSettingsStore';
import { renderApp, resetFrame } from '../test/frameTestKit';
import { hostExecutable, setupHost } from '../test/host';
import { useToastStore } from '../toast';

// The keyring is shared by every test file of the run: this file owns the Gemini key entry.

const toastTexts = () => useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.message}`);
const store = () => useModelSettingsStore.getState();
const section = (title: string) => screen.getByRole('heading', { name: title }).closest('section')!;
const answer = (yes: boolean) => useToastStore.getState().answer(yes);

describe.skipIf(!hostExecutable())('the key, endpoint and model sections of Settings', () => {
  setupHost();
  let fake: SseFake;

  beforeAll(async () => {
    fake = await startSseFake(() => null, { models: ['alpha-chat', 'Beta-Large', 'gamma'] });
  });
  afterAll(() => fake?.close());
  beforeEach(async () => {
    await store().setApiKey('gemini', '');
    useModelSettingsStore.setState({ ...INITIAL_MODEL_SETTINGS, keys: { ...store().keys } });
  });
  afterEach(async () => {
    resetFrame();
    for (const e of store().endpoints) await store().removeEndpoint(e.id);
    await settingsWritten();
  });

  it('a key is saved trimmed, never shown again, and removed after asking', async () => {
    renderApp('/settings', { views: ROUTE_VIEWS });
    const input = screen.getByLabelText('Google Gemini') as HTMLInputElement;
    const row = input.closest('.settings-key-row') as HTMLElement;
    const gemini = section('Gemini');
    expect(input.type).toBe('password');
    expect(row.textContent).toContain('Not set');
    expect(within(gemini).getByRole('button', { name: 'Browse models' })).toMatchObject({ disabled: true, title: 'Add an API key above to browse' });
    expect(gemini.textContent).toContain('Add an API key above to browse');
    expect(within(row).getByRole('button', { name: 'Save' })).toMatchObject({ disabled: true });

    fireEvent.change(input, { target: { value: '  AIza-test-key \n' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await waitFor(() => expect(toastTexts()).toEqual(['success: Google Gemini key saved to your keychain']));
    expect(input.value).toBe('');
    expect(input.placeholder).toBe('Saved. Paste a new key to replace it');
    expect(row.textContent).toContain('✓ Saved in your OS keychain');
    expect(within(gemini).getByRole('button', { name: 'Browse models' })).toMatchObject({ disabled: false });

    fireEvent.click(within(row).getByRole('button', { name: 'Remove' }));
    expect(useToastStore.getState().confirm?.request).toEqual({ title: 'Remove the Google Gemini key?', confirmLabel: 'Remove', danger: true });
    answer(true);
    await waitFor(() => expect(toastTexts()).toContain('success: Google Gemini key removed'));
    expect(row.textContent).toContain('Not set');
    expect(within(row).queryByRole('button', { name: 'Remove' })).toBeNull();
  });

  it('endpoints: one form at a time, the new-URL warning, and a blank key that keeps the saved one', async () => {
    renderApp('/settings', { views: ROUTE_VIEWS });
    const endpoints = section('Local + Custom Endpoints');
    fireEvent.click(within(endpoints).getByRole('button', { name: '+ Add custom endpoint' }));
    const form = within(endpoints).getByRole('form', { name: 'New custom endpoint' });
    expect(within(form).getByLabelText('API key')).toMatchObject({ placeholder: 'API key (optional)', type: 'password' });
    const add = within(form).getByRole('button', { name: 'Add endpoint' });
    expect(add).toMatchObject({ disabled: true });

    // A refused address keeps the form and what was typed.
    fireEvent.change(within(form).getByLabelText('Base URL'), { target: { value: 'ftp://nowhere' } });
    fireEvent.click(add);
    await waitFor(() => expect(toastTexts()).toHaveLength(1));
    expect(toastTexts()[0]).toMatch(/^error: /);
    expect(within(form).getByLabelText('Base URL')).toMatchObject({ value: 'ftp://nowhere' });

    fireEvent.change(within(form).getByLabelText('Base URL'), { target: { value: `${fake.origin}/` } });
    fireEvent.change(within(form).getByLabelText('API key'), { target: { value: ' secret ' } });
    fireEvent.click(add);
    await waitFor(() => expect(toastTexts()).toContain('success: Endpoint added'));
    const row = () => within(endpoints).getByText(fake.origin, { selector: '.settings-endpoint-name' }).closest('li')!;
    expect(row().textContent).toContain(`${fake.origin} · key saved in your keychain`);

    // Editing: only the name changes, the key stays.
    fireEvent.click(within(row()).getByRole('button', { name: 'Edit' }));
    let edit = within(endpoints).getByRole('form');
    expect(within(edit).getByLabelText('API key')).toMatchObject({ value: '', placeholder: 'New API key (blank keeps the saved one)' });
    expect(within(endpoints).queryByRole('button', { name: '+ Add custom endpoint' })).toBeTruthy();
    fireEvent.change(within(edit).getByLabelText('Name'), { target: { value: 'Fake' } });
    fireEvent.change(within(edit).getByLabelText('Base URL'), { target: { value: `${fake.origin}/` } });
    expect(edit.textContent).not.toContain('A new URL drops the saved key');
    fireEvent.click(within(edit).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(toastTexts()).toContain('success: Endpoint saved'));
    const fakeRow = () => within(endpoints).getByText('Fake').closest('li')!;
    expect(fakeRow().textContent).toContain('key saved in your keychain');

    // Opening the new form closes the edit form, and back.
    fireEvent.click(within(fakeRow()).getByRole('button', { name: 'Edit' }));
    fireEvent.click(within(endpoints).getByRole('button', { name: '+ Add custom endpoint' }));
    expect(within(endpoints).getAllByRole('form')).toHaveLength(1);
    fireEvent.click(within(endpoints).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(within(fakeRow()).getByRole('button', { name: 'Edit' }));
    edit = within(endpoints).getByRole('form');
    fireEvent.change(within(edit).getByLabelText('Base URL'), { target: { value: fake.origin.replace('127.0.0.1', 'localhost') } });
    expect(edit.textContent).toContain('A new URL drops the saved key; paste it again if the endpoint needs one.');
    fireEvent.click(within(edit).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(fakeRow().textContent).toContain(' · no key'));
  });

  it('model lists: browse with a filter, "in list", add by id with Enter, remove; the Ollama address', async () => {
    const endpoint = await store().saveEndpoint({ name: 'Fake', base_url: fake.origin });
    store().addModels([modelEntry('custom', 'gamma', null, endpoint)]);
    renderApp('/settings', { views: ROUTE_VIEWS });

    const ollamaInput = screen.getByLabelText('Ollama URL') as HTMLInputElement;
    const ollamaSave = within(ollamaInput.closest('.settings-key-row') as HTMLElement).getByRole('button', { name: 'Save' });
    fireEvent.change(ollamaInput, { target: { value: '  http://localhost:11434 ' } });
    expect(ollamaSave).toMatchObject({ disabled: true });
    fireEvent.change(ollamaInput, { target: { value: fake.origin } });
    fireEvent.click(ollamaSave);
    expect(toastTexts()).toEqual(['success: Ollama URL saved']);
    await settingsWritten();
    expect(await getSetting('ollamaUrl')).toBe(fake.origin);

    const custom = section('Fake');
    fireEvent.click(within(custom).getByRole('button', { name: 'Browse models' }));
    const filter = await within(custom).findByPlaceholderText('Filter 3 models');
    expect(within(custom).getByText('gamma', { selector: '.settings-browser-entry > *' }).closest('li')!.textContent).toContain('in list');
    fireEvent.change(filter, { target: { value: 'LARGE' } });
    expect(within(custom).getAllByRole('listitem').filter((li) => li.className === 'settings-browser-entry').map((li) => li.textContent)).toEqual(['Beta-LargeAdd']);
    fireEvent.change(filter, { target: { value: 'nothing like it' } });
    expect(within(custom).getByText('Nothing matches.')).toBeTruthy();
    fireEvent.change(filter, { target: { value: 'alpha' } });
    const entry = () => within(custom).getByText('alpha-chat', { selector: '.settings-browser-entry > *' }).closest('li')!;
    fireEvent.click(within(entry()).getByRole('button', { name: 'Add' }));
    expect(entry().textContent).toContain('in list');
    fireEvent.click(within(custom).getByRole('button', { name: 'Close' }));
    expect(within(custom).queryByPlaceholderText(/^Filter/)).toBeNull();

    const byId = within(custom).getByPlaceholderText('Add a model by id');
    fireEvent.change(byId, { target: { value: '  typed-model ' } });
    fireEvent.keyDown(byId, { key: 'Enter' });
    expect(store().models.filter((m) => m.endpoint_id === endpoint).map((m) => m.key)).toEqual(
      ['gamma', 'alpha-chat', 'typed-model'].map((id) => `custom:${endpoint}:${id}`),
    );
    expect(store().selectedKeys).toEqual([]); // added, not ticked
    fireEvent.click(within(custom).getByRole('button', { name: 'Remove gamma' }));
    fireEvent.click(within(custom).getByRole('checkbox', { name: /typed-model/ }));
    expect(store().selectedKeys).toEqual([`custom:${endpoint}:typed-model`]);

    const ollama = section('Ollama');
    expect(ollama.textContent).toContain('No models yet. Browse, or add one by id.');
    fireEvent.click(within(ollama).getByRole('button', { name: 'Browse models' }));
    await within(ollama).findByPlaceholderText('Filter 3 models');
    expect(fake.requests.filter((r) => r.method === 'GET').map((r) => r.url)).toEqual(['/models', '/api/tags']);

    // The endpoint's removal asks first and takes its models with it.
    fireEvent.click(within(section('Local + Custom Endpoints')).getByRole('button', { name: 'Remove' }));
    expect(useToastStore.getState().confirm?.request).toEqual({
      title: 'Remove Fake?',
      message: 'Its models leave the list too.',
      confirmLabel: 'Remove',
      danger: true,
    });
    answer(true);
    await waitFor(() => expect(screen.queryByRole('heading', { name: 'Fake' })).toBeNull());
    expect(store().models.some((m) => m.endpoint_id === endpoint)).toBe(false);
    expect(store().selectedKeys).toEqual([]);
  });
});
