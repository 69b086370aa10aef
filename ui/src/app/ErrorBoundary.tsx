import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorText } from '../toast';
import './ErrorBoundary.css';

interface Props {
  children: ReactNode;
}

interface State {
  failed: boolean;
  error: unknown;
}

/** Shows a calm panel in place of a view that fails to render; the rest of the page works on. */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { failed: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { failed: true, error };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Vespra render error', error, info.componentStack);
  }

  private readonly retry = () => this.setState({ failed: false, error: null });

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <section className="view error-panel" role="alert">
        <div className="error-panel-body">
          <h1>Something went wrong</h1>
          <p className="error-panel-lead">
            Saved prompts and run history are safe. Try again, or reload the window.
          </p>
          <pre className="error-panel-message">{errorText(this.state.error)}</pre>
          <div className="error-panel-actions">
            <button type="button" className="button-primary" onClick={this.retry}>
              Try again
            </button>
            <button type="button" onClick={() => window.location.reload()}>
              Reload
            </button>
          </div>
        </div>
      </section>
    );
  }
}
