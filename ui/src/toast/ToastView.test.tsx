import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { askConfirm, notify } from './notify';
import { useToastStore } from './toastStore';
import { ToastView } from './ToastView';

afterEach(() => {
  const state = useToastStore.getState();
  act(() => {
    state.answer(false);
    for (const t of state.toasts) state.dismiss(t.id);
  });
  cleanup();
  vi.useRealTimers();
});

function ask(request: Parameters<typeof askConfirm>[0]) {
  let answer!: Promise<boolean>;
  act(() => {
    answer = askConfirm(request);
  });
  return answer;
}

describe('ToastView toasts', () => {
  it('shows the stack oldest first in a polite status region, each with its close button', () => {
    render(<ToastView />);
    act(() => {
      notify.info('Saved nothing');
      notify.error('Could not save: disk full', { duration: 0 });
    });
    const stack = screen.getByRole('status');
    expect(stack.getAttribute('aria-live')).toBe('polite');
    const toasts = [...stack.querySelectorAll('.toast')];
    expect(toasts.map((t) => t.className)).toEqual(['toast toast-info', 'toast toast-error']);
    expect(toasts.map((t) => t.querySelector('.toast-message')?.textContent)).toEqual([
      'Saved nothing',
      'Could not save: disk full',
    ]);

    const close = screen.getAllByTitle('Dismiss');
    expect(close.map((b) => b.textContent)).toEqual(['✕', '✕']);
    fireEvent.click(close[1]);
    expect(screen.queryByText('Could not save: disk full')).toBeNull();
    expect(screen.getByText('Saved nothing')).toBeTruthy();
  });

  it('a toast leaves the screen when its lifetime runs out', () => {
    vi.useFakeTimers();
    render(<ToastView />);
    act(() => void notify.success('Copied'));
    expect(screen.getByText('Copied')).toBeTruthy();
    act(() => vi.advanceTimersByTime(2500));
    expect(screen.queryByText('Copied')).toBeNull();
  });
});

describe('ToastView confirmation dialog', () => {
  it('draws the question as a modal alert dialog with the focus on the confirming button', () => {
    render(<ToastView />);
    ask({ title: 'Delete folder?', message: 'Its prompts move up.', confirmLabel: 'Delete', danger: true });

    const dialog = screen.getByRole('alertdialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    const heading = document.getElementById(dialog.getAttribute('aria-labelledby')!);
    expect(heading?.textContent).toBe('Delete folder?');
    expect(dialog.closest('.overlay')).not.toBeNull();
    expect(screen.getByText('Its prompts move up.').tagName).toBe('P');

    const confirm = screen.getByRole('button', { name: 'Delete' });
    expect(confirm.className).toBe('confirm-danger');
    // Enter on the focused button confirms right after opening.
    expect(document.activeElement).toBe(confirm);
  });

  it('defaults: "OK" as primary, and no paragraph for an empty message', () => {
    render(<ToastView />);
    ask({ title: 'Go on?', message: '' });
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.querySelector('p')).toBeNull();
    const ok = screen.getByRole('button', { name: 'OK' });
    expect(ok.className).toBe('confirm-primary');
    expect(document.activeElement).toBe(ok);
  });

  it('the confirming button answers true and closes the dialog', async () => {
    render(<ToastView />);
    const answer = ask({ title: 'Sure?' });
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    await expect(answer).resolves.toBe(true);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it.each([
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['the backdrop', () => fireEvent.click(document.querySelector('.overlay')!)],
    [
      'Escape anywhere in the window',
      () => {
        const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
        document.body.dispatchEvent(event);
        expect(event.defaultPrevented).toBe(true);
      },
    ],
  ])('%s answers false', async (_, act_) => {
    render(<ToastView />);
    const answer = ask({ title: 'Sure?' });
    act(act_);
    await expect(answer).resolves.toBe(false);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('clicks inside the dialog and other keys leave the question open', () => {
    render(<ToastView />);
    ask({ title: 'Sure?', message: 'Body' });
    fireEvent.click(screen.getByRole('alertdialog'));
    fireEvent.click(screen.getByText('Body'));
    fireEvent.keyDown(window, { key: 'a' });
    expect(screen.getByRole('alertdialog')).toBeTruthy();
  });

  it('a newer question replaces the shown one and takes the focus', async () => {
    render(<ToastView />);
    const first = ask({ title: 'First?', confirmLabel: 'One' });
    const second = ask({ title: 'Second?', confirmLabel: 'Two' });
    await expect(first).resolves.toBe(false);
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    expect(screen.getByRole('heading').textContent).toBe('Second?');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Two' }));
    fireEvent.click(screen.getByRole('button', { name: 'Two' }));
    await expect(second).resolves.toBe(true);
  });

  it('Escape does nothing once no question is open', () => {
    render(<ToastView />);
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });
});
