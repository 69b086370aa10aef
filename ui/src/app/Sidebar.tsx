import { usePaletteStore } from '../palette/paletteStore';
import { NAV_ITEMS, useNav } from './nav';
import { Reserved } from './ReservedView';

export function Sidebar() {
  const { go, pathname } = useNav();
  return (
    <nav className="sidebar" aria-label="Main">
      <div className="sidebar-brand">
        <span className="sidebar-brand-icon" aria-hidden="true">
          ◈
        </span>
        <span className="sidebar-brand-name">Vespra</span>
      </div>

      <ul className="sidebar-nav">
        {NAV_ITEMS.map((item, index) => {
          const active = pathname.startsWith(item.to);
          return (
            <li key={item.to}>
              <button
                type="button"
                className={active ? 'sidebar-link active' : 'sidebar-link'}
                aria-current={active ? 'page' : undefined}
                title={`${item.label} (Ctrl+${index + 1})`}
                onClick={() => void go(item.to)}
              >
                <span className="sidebar-link-icon" aria-hidden="true">
                  {item.icon}
                </span>
                <span>{item.label}</span>
              </button>
            </li>
          );
        })}
      </ul>

      <div className="sidebar-foot">
        <button
          type="button"
          className="sidebar-search"
          title="Command palette"
          onClick={() => usePaletteStore.getState().show()}
        >
          <span>Search</span>
          <kbd>Ctrl+K</kbd>
        </button>
        <Reserved name="SyncIndicator" />
      </div>
    </nav>
  );
}
